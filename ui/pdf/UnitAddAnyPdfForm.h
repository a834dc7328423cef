#pragma once
// Choosing drawings by folder: a folder button and a close cross over the
// darkened owner window; a folder chosen, or files and folders dropped on the
// dialog, that hold PDF drawings are handed back.

#include "ui/UnitAddFromFolderForm.h"

#include <QStringList>

using TAddAnyPdfCallback = TAddFromFolderForm::TCallback;

class TAddAnyPdfForm : public TAddFromFolderForm {
    Q_OBJECT
public:
    static inline const QString SelectFolderCaption = QStringLiteral("図面のフォルダを選択してください。");
    static inline const QString NoPdfText = QStringLiteral("図面のファイルが見つかりません。");

    explicit TAddAnyPdfForm(QWidget* AOwner);

protected:
    // A folder is handed back whole when it holds a drawing.
    QStringList TakeFromFolder(const QString& AFolder) const override;
    QStringList TakeFromDrop(const QStringList& AItems) const override;
    void ForgetShown() override;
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
