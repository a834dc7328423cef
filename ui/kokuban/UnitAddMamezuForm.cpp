/*
 * Collects picture files from folders for a dialog of which one shared holder keeps track. A
 * chosen folder and dropped items both end in MamezuPicturesOfFolder, which does the filtering,
 * and the free functions at the end show, close or look up the dialog through that holder.
 */
#include "ui/kokuban/UnitAddMamezuForm.h"

#include <QDir>
#include <QFileInfo>

namespace {

TShownDialog<TAddMamezuAnyForm> gAddMamezuForm;
QString gLastFolder;

// The suffix is what follows the last dot, so "a.b.JPG" is taken and a file named just "jpg" is
// not.
bool IsMamezuPicture(const QFileInfo& file) {
    const QString suffix = file.suffix();
    return suffix.compare(u"jpg", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"jpeg", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"bmp", Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList MamezuPicturesOfFolder(const QString& AFolder) {
    QStringList pictures;
    if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
        return pictures;
    const QDir folder(AFolder);
    // QDir::System also lists broken links and special files on some platforms, which is why each
    // entry is tested with isFile below.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries)
        if (entry.isFile() && IsMamezuPicture(entry))
            pictures << entry.absoluteFilePath();
    return pictures;
}

QStringList MamezuPicturesOfDrop(const QStringList& AItems) {
    QStringList pictures;
    // A dropped file is no folder and adds nothing. A folder dropped twice gives its pictures
    // twice.
    for (const QString& item : AItems)
        pictures << MamezuPicturesOfFolder(item);
    return pictures;
}

QString MamezuStartFolder(const QString& ALastChosen) {
    return AddFromFolderStart(ALastChosen);
}

QString MamezuLastFolder() {
    return gLastFolder;
}

TAddMamezuAnyForm::TAddMamezuAnyForm(QWidget* AOwner)
    : TAddFromFolderForm(AOwner, SelectFolderCaption, NoPicturesText, gLastFolder) {}

QStringList TAddMamezuAnyForm::TakeFromFolder(const QString& AFolder) const {
    return MamezuPicturesOfFolder(AFolder);
}

QStringList TAddMamezuAnyForm::TakeFromDrop(const QStringList& AItems) const {
    return MamezuPicturesOfDrop(AItems);
}

void TAddMamezuAnyForm::ForgetShown() {
    gAddMamezuForm.Forget(this);
}

bool ShowAddMamezuForm(QWidget* AOwner, TAddMamezuAnyCallback Callback) {
    // The setup function refers to Callback by reference and moves it out, so it may be used only
    // during this call and only once.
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
