#pragma once
// Choosing mamezu pictures: a folder button and a close cross over the
// darkened owner window; a folder chosen or folders dropped on the dialog
// give their pictures.

#include "ui/UnitCustomBackForm.h"

#include <QStringList>
#include <functional>

class TFileDropTarget;

// ret false (closed) comes with no files; the list lives only during the call.
using TAddMamezuAnyCallback = std::function<void(QObject* Sender, bool ret, const QStringList& AFiles)>;

class TAddMamezuAnyForm : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr int SelectFolderTop = 100; // below the vertical centre
    static constexpr int CloseMargin = 16;      // from the top right corner
    static inline const QString SelectFolderCaption = QStringLiteral("豆図のフォルダを選択してください。");
    static inline const QString NoPicturesText = QStringLiteral("豆図のファイルが見つかりません。");

    explicit TAddMamezuAnyForm(QWidget* AOwner);

    TAddMamezuAnyCallback Callback() const { return FCallback; }
    void SetCallback(TAddMamezuAnyCallback Value) { FCallback = std::move(Value); }
    bool BtnCloseDown() const { return FBtnCloseDown; }
    bool BtnSelectFolderDown() const { return FBtnSelectFolderDown; }

    // What the folder button and a drop do.
    void SelectFolder();
    void FilesDropped(const QStringList& AItems);

    TPaintBox* PBSelectFolder;
    TPaintBox* PBClose;

protected:
    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    // The pictures found answer true; none leaves the dialog up with a message.
    void TakePictures(const QStringList& APictures);
    void Answer(bool ret, const QStringList& AFiles);

    TAddMamezuAnyCallback FCallback;
    TFileDropTarget* FDropTarget;
    bool FBtnCloseDown = false;
    bool FBtnSelectFolderDown = false;
    bool FClosing = false;
};

// The pictures (".jpg", ".jpeg", ".bmp", any case) directly in AFolder, as
// full paths in the order the file system lists them; none for a path that
// is no folder.
QStringList MamezuPicturesOfFolder(const QString& AFolder);
// The pictures of every dropped folder, in the order dropped; dropped files
// themselves are not taken.
QStringList MamezuPicturesOfDrop(const QStringList& AItems);
// Where the folder choice starts: ALastChosen, or the user's pictures folder
// while nothing was chosen in this run.
QString MamezuStartFolder(const QString& ALastChosen);
// The folder last chosen in the dialog during this run.
QString MamezuLastFolder();

bool ShowAddMamezuForm(QWidget* AOwner, TAddMamezuAnyCallback Callback);
void CloseAddMamezuForm();
bool AddMamezuFormShown();
TAddMamezuAnyForm* ShownAddMamezuForm();
