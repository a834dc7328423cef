#pragma once
// The base of the dialogs that take files from a folder: a folder button and
// a close cross over the darkened owner window. A folder chosen, or items
// dropped on the dialog, go to the kind of dialog, which says what it takes
// from them; when it takes nothing the dialog stays up with its message.

#include "ui/UnitCustomBackForm.h"

#include <QStringList>
#include <functional>

class TFileDropTarget;

class TAddFromFolderForm : public TCustomBackForm {
    Q_OBJECT
public:
    // ret false (closed) comes with no files; the list lives only during the call.
    using TCallback = std::function<void(QObject* Sender, bool ret, const QStringList& AFiles)>;

    static constexpr int SelectFolderTop = 100; // below the vertical centre
    static constexpr int CloseMargin = 16;      // from the top right corner

    TCallback Callback() const { return FCallback; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    bool BtnCloseDown() const { return FBtnCloseDown; }
    bool BtnSelectFolderDown() const { return FBtnSelectFolderDown; }

    // What the folder button and a drop do.
    void SelectFolder();
    void FilesDropped(const QStringList& AItems);

    TPaintBox* PBSelectFolder;
    TPaintBox* PBClose;

protected:
    // ALastFolder keeps the folder last chosen in this run, for the kind's
    // next folder choice.
    TAddFromFolderForm(QWidget* AOwner, QString ACaption, QString ANothingFoundText, QString& ALastFolder);

    // What the kind takes from a chosen folder and from dropped items.
    virtual QStringList TakeFromFolder(const QString& AFolder) const = 0;
    virtual QStringList TakeFromDrop(const QStringList& AItems) const = 0;
    // The kind's one shown dialog is no longer this one.
    virtual void ForgetShown() = 0;

    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    // Files taken answer true; none leaves the dialog up with the message.
    void Take(const QStringList& AFiles);
    void Answer(bool ret, const QStringList& AFiles);

    const QString FCaption;
    const QString FNothingFoundText;
    QString& FLastFolder;
    TCallback FCallback;
    TFileDropTarget* FDropTarget;
    bool FBtnCloseDown = false;
    bool FBtnSelectFolderDown = false;
    bool FClosing = false;
};

// Where a folder choice starts: ALastChosen, or the user's pictures folder
// while nothing was chosen in this run.
QString AddFromFolderStart(const QString& ALastChosen);
