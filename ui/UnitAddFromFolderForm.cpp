/*
 * Runs a dialog that gathers files from a chosen folder or a drop and reports one result through a
 * callback. Both routes ask the derived class which files it takes and hand them to Take(), which
 * shows the message or calls Answer(). The close cross calls Answer() directly. Answer() sets
 * FClosing, which is never reset, so later choices, drops and answers return at once and the
 * callback runs at most once.
 */
#include "ui/UnitAddFromFolderForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitFileDrop.h"
#include "ui/UnitStandardDialogs.h"

#include "Image/UnitPngImage.h"
#include "platform/SpecialFolders.h"

#include <QPainter>

QString AddFromFolderStart(const QString& ALastChosen) {
    return ALastChosen.isEmpty() ? SpecialFolderPath(TSpecialFolder::MyPictures) : ALastChosen;
}

// ALastFolder is kept as a reference and written on each choice, so the caller's variable must
// outlive the dialog.
TAddFromFolderForm::TAddFromFolderForm(QWidget* AOwner, QString ACaption, QString ANothingFoundText,
                                       QString& ALastFolder)
    : TCustomBackForm(AOwner), PBSelectFolder(new TPaintBox(this)), PBClose(new TPaintBox(this)),
      FCaption(std::move(ACaption)), FNothingFoundText(std::move(ANothingFoundText)),
      FLastFolder(ALastFolder),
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
    // The positions depend on the box sizes set above. Called from a constructor, this runs this
    // class's version even if a derived class overrides it.
    LayoutDialog();
}

void TAddFromFolderForm::DrawDialogPicture(QPainter& painter) {
    DrawSelectFolderBackPng(painter, rect());
}

void TAddFromFolderForm::LayoutDialog() {
    // In an 800 by 600 dialog a button 200 wide goes to x = 300, y = 400, and a cross 32 wide to x
    // = 752, y = 16.
    PBSelectFolder->move((width() - PBSelectFolder->width()) / 2, height() / 2 + SelectFolderTop);
    PBClose->move(width() - CloseMargin - PBClose->width(), CloseMargin);
}

void TAddFromFolderForm::SelectFolder() {
    if (FClosing)
        return;
    const QString folder = SelectFolderDialog(this, FCaption, AddFromFolderStart(FLastFolder));
    if (folder.isEmpty())
        return;
    // Stored before the files are looked at, so a folder that yields nothing is still where the
    // next choice starts.
    FLastFolder = folder;
    Take(TakeFromFolder(folder));
}

void TAddFromFolderForm::FilesDropped(const QStringList& AItems) {
    if (FClosing)
        return;
    Take(TakeFromDrop(AItems));
}

void TAddFromFolderForm::Take(const QStringList& AFiles) {
    if (AFiles.isEmpty()) {
        ShowConfirmDialog(this, FNothingFoundText, true, 0, nullptr);
        return;
    }
    Answer(true, AFiles);
}

void TAddFromFolderForm::Answer(bool ret, const QStringList& AFiles) {
    if (FClosing)
        return;
    FClosing = true;
    hide();
    RestoreOwnerResize();
    ForgetShown();
    Release();
    // The callback receives this object after Release(), so the code relies on the object
    // outliving that call.
    if (FCallback)
        FCallback(this, ret, AFiles);
}
