#include "ui/pdf/UnitAddAnyPdfForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitFileDrop.h"
#include "ui/UnitStandardDialogs.h"

#include "Image/UnitPngImage.h"
#include "platform/SpecialFolders.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>

namespace {
TShownDialog<TAddAnyPdfForm> gAddAnyPdfForm;
QString gLastFolder;
} // namespace

bool IsPdfFileName(const QString& APath) {
    return APath.endsWith(u".pdf", Qt::CaseInsensitive);
}

bool FolderHoldsPdf(const QString& AFolder) {
    if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
        return false;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (IsPdfFileName(it.next()))
            return true;
    return false;
}

QStringList PdfItemsOfDrop(const QStringList& AItems) {
    QStringList taken;
    for (const QString& item : AItems) {
        const QFileInfo info(item);
        if ((info.isFile() && IsPdfFileName(item)) || (info.isDir() && FolderHoldsPdf(item)))
            taken << item;
    }
    return taken;
}

QString AddAnyPdfLastFolder() {
    return gLastFolder;
}

TAddAnyPdfForm::TAddAnyPdfForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), PBSelectFolder(new TPaintBox(this)), PBClose(new TPaintBox(this)),
      FDropTarget(new TFileDropTarget(this, [this](const QStringList& items) { FilesDropped(items); })) {
    PBSelectFolder->resize(LoadPngResource(PngResource::BtnSelectFolderNormal).size());
    PBClose->resize(LoadPngResource(PngResource::BtnCloseXNormal).size());
    for (TPaintBox* box : {PBSelectFolder, PBClose})
        box->setCursor(Qt::PointingHandCursor);
    PBSelectFolder->OnPaint = [this](QPainter& painter) {
        DrawBtnSelectFolderPng(painter, PBSelectFolder->rect(), FBtnSelectFolderDown);
    };
    PBClose->OnPaint = [this](QPainter& painter) {
        DrawBtnCloseXPng(painter, PBClose->rect(), FBtnCloseDown);
    };
    PBSelectFolder->OnMouseDown = [this] {
        FBtnSelectFolderDown = true;
        PBSelectFolder->update();
    };
    PBSelectFolder->OnMouseUp = [this] {
        FBtnSelectFolderDown = false;
        PBSelectFolder->update();
    };
    PBClose->OnMouseDown = [this] {
        FBtnCloseDown = true;
        PBClose->update();
    };
    PBClose->OnMouseUp = [this] {
        FBtnCloseDown = false;
        PBClose->update();
    };
    PBSelectFolder->OnClick = [this] { SelectFolder(); };
    PBClose->OnClick = [this] { Answer(false, {}); };
    LayoutDialog();
}

void TAddAnyPdfForm::DrawDialogPicture(QPainter& painter) {
    DrawSelectFolderBackPng(painter, rect());
}

void TAddAnyPdfForm::LayoutDialog() {
    PBSelectFolder->move((width() - PBSelectFolder->width()) / 2, height() / 2 + SelectFolderTop);
    PBClose->move(width() - CloseMargin - PBClose->width(), CloseMargin);
}

void TAddAnyPdfForm::SelectFolder() {
    if (FClosing)
        return;
    const QString start = gLastFolder.isEmpty() ? SpecialFolderPath(TSpecialFolder::MyPictures) : gLastFolder;
    const QString folder = SelectFolderDialog(this, SelectFolderCaption, start);
    if (folder.isEmpty())
        return;
    gLastFolder = folder;
    if (FolderHoldsPdf(folder))
        Answer(true, {folder});
    else
        ShowConfirmDialog(this, NoPdfText, true, 0, nullptr);
}

void TAddAnyPdfForm::FilesDropped(const QStringList& AItems) {
    if (FClosing)
        return;
    const QStringList taken = PdfItemsOfDrop(AItems);
    if (taken.isEmpty())
        ShowConfirmDialog(this, NoPdfText, true, 0, nullptr);
    else
        Answer(true, taken);
}

void TAddAnyPdfForm::Answer(bool ret, const QStringList& AFiles) {
    if (FClosing)
        return;
    FClosing = true;
    hide();
    RestoreOwnerResize();
    if (gAddAnyPdfForm.Shown() == this)
        CloseAddAnyPdfForm();
    else
        Release();
    if (FCallback)
        FCallback(this, ret, AFiles);
}

bool ShowAddAnyPdfForm(QWidget* AOwner, TAddAnyPdfCallback Callback) {
    return gAddAnyPdfForm.Show(
        AOwner, [&](TAddAnyPdfForm& form) { form.SetCallback(std::move(Callback)); }, true);
}

void CloseAddAnyPdfForm() {
    gAddAnyPdfForm.Close();
}

TAddAnyPdfForm* ShownAddAnyPdfForm() {
    return gAddAnyPdfForm.Shown();
}
