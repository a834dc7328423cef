#pragma once
// Choosing drawings by folder: a folder button and a close cross over the
// darkened owner window; a folder chosen, or files and folders dropped on the
// dialog, that hold PDF drawings are handed back.

#include "ui/UnitCustomBackForm.h"

#include <QStringList>
#include <functional>

class TFileDropTarget;

// ret false (closed) comes with no files; the list lives only during the call.
using TAddAnyPdfCallback = std::function<void(QObject* Sender, bool ret, const QStringList& AFiles)>;

class TAddAnyPdfForm : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr int SelectFolderTop = 100; // below the vertical centre
    static constexpr int CloseMargin = 16;
    static inline const QString SelectFolderCaption = QStringLiteral("図面のフォルダを選択してください。");
    static inline const QString NoPdfText = QStringLiteral("図面のファイルが見つかりません。");

    explicit TAddAnyPdfForm(QWidget* AOwner);

    void SetCallback(TAddAnyPdfCallback Value) { FCallback = std::move(Value); }
    bool BtnCloseDown() const { return FBtnCloseDown; }
    bool BtnSelectFolderDown() const { return FBtnSelectFolderDown; }

    void SelectFolder();
    void FilesDropped(const QStringList& AItems);

    TPaintBox* PBSelectFolder;
    TPaintBox* PBClose;

protected:
    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    void Answer(bool ret, const QStringList& AFiles);

    TAddAnyPdfCallback FCallback;
    TFileDropTarget* FDropTarget;
    bool FBtnCloseDown = false;
    bool FBtnSelectFolderDown = false;
    bool FClosing = false;
};

// Whether the file's extension is ".pdf" (any case).
bool IsPdfFileName(const QString& APath);
// Whether the folder holds a PDF at any depth (links are not followed).
bool FolderHoldsPdf(const QString& AFolder);
// The dropped names taken whole: existing PDF files and folders holding one,
// in the order dropped.
QStringList PdfItemsOfDrop(const QStringList& AItems);
// The folder last chosen in the dialog during this run.
QString AddAnyPdfLastFolder();

bool ShowAddAnyPdfForm(QWidget* AOwner, TAddAnyPdfCallback Callback);
void CloseAddAnyPdfForm();
TAddAnyPdfForm* ShownAddAnyPdfForm();
