#include "ui/kokuban/UnitAddMamezuForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitFileDrop.h"
#include "ui/UnitStandardDialogs.h"

#include "Image/UnitPngImage.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace {

TShownDialog<TAddMamezuAnyForm> gAddMamezuForm;
QString gLastFolder;

bool IsMamezuPicture(const QFileInfo& file) {
    const QString suffix = file.suffix();
    return suffix.compare(u"jpg", Qt::CaseInsensitive) == 0 || suffix.compare(u"jpeg", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"bmp", Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList MamezuPicturesOfFolder(const QString& AFolder) {
    QStringList pictures;
    if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
        return pictures;
    const QDir folder(AFolder);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries)
        if (entry.isFile() && IsMamezuPicture(entry))
            pictures << entry.absoluteFilePath();
    return pictures;
}

QStringList MamezuPicturesOfDrop(const QStringList& AItems) {
    QStringList pictures;
    for (const QString& item : AItems)
        pictures << MamezuPicturesOfFolder(item);
    return pictures;
}

QString MamezuStartFolder(const QString& ALastChosen) {
    return ALastChosen.isEmpty() ? SpecialFolderPath(TSpecialFolder::MyPictures) : ALastChosen;
}

QString MamezuLastFolder() {
    return gLastFolder;
}

TAddMamezuAnyForm::TAddMamezuAnyForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), PBSelectFolder(new TPaintBox(this)), PBClose(new TPaintBox(this)),
      FDropTarget(new TFileDropTarget(this, [this](const QStringList& items) { FilesDropped(items); })) {
    const QImage folderButton = LoadPngResource(PngResource::BtnSelectFolderNormal);
    const QImage closeButton = LoadPngResource(PngResource::BtnCloseXNormal);
    PBSelectFolder->resize(folderButton.size());
    PBClose->resize(closeButton.size());
    for (TPaintBox* box : {PBSelectFolder, PBClose})
        box->setCursor(Qt::PointingHandCursor);
    PBSelectFolder->OnPaint = [this](QPainter& painter) {
        DrawBtnSelectFolderPng(painter, PBSelectFolder->rect(), FBtnSelectFolderDown);
    };
    PBClose->OnPaint = [this](QPainter& painter) { DrawBtnCloseXPng(painter, PBClose->rect(), FBtnCloseDown); };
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

void TAddMamezuAnyForm::DrawDialogPicture(QPainter& painter) {
    DrawSelectFolderBackPng(painter, rect());
}

void TAddMamezuAnyForm::LayoutDialog() {
    PBSelectFolder->move((width() - PBSelectFolder->width()) / 2, height() / 2 + SelectFolderTop);
    PBClose->move(width() - CloseMargin - PBClose->width(), CloseMargin);
}

void TAddMamezuAnyForm::SelectFolder() {
    if (FClosing)
        return;
    const QString folder = SelectFolderDialog(this, SelectFolderCaption, MamezuStartFolder(gLastFolder));
    if (folder.isEmpty())
        return;
    gLastFolder = folder;
    TakePictures(MamezuPicturesOfFolder(folder));
}

void TAddMamezuAnyForm::FilesDropped(const QStringList& AItems) {
    if (FClosing)
        return;
    TakePictures(MamezuPicturesOfDrop(AItems));
}

void TAddMamezuAnyForm::TakePictures(const QStringList& APictures) {
    if (APictures.isEmpty()) {
        ShowConfirmDialog(this, NoPicturesText, true, 0, nullptr);
        return;
    }
    Answer(true, APictures);
}

void TAddMamezuAnyForm::Answer(bool ret, const QStringList& AFiles) {
    if (FClosing)
        return;
    FClosing = true;
    hide();
    RestoreOwnerResize();
    if (gAddMamezuForm.Shown() == this)
        CloseAddMamezuForm();
    else
        Release();
    if (FCallback)
        FCallback(this, ret, AFiles);
}

bool ShowAddMamezuForm(QWidget* AOwner, TAddMamezuAnyCallback Callback) {
    return gAddMamezuForm.Show(
        AOwner, [&](TAddMamezuAnyForm& form) { form.SetCallback(std::move(Callback)); }, true);
}

void CloseAddMamezuForm() {
    gAddMamezuForm.Close();
}

bool AddMamezuFormShown() {
    return gAddMamezuForm.Shown() != nullptr;
}

TAddMamezuAnyForm* ShownAddMamezuForm() {
    return gAddMamezuForm.Shown();
}
