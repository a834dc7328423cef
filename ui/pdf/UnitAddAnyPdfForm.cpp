/*
 * Finds PDF drawings in a chosen folder or among dropped items and puts those tests behind one
 * shared dialog. Both overrides hand back the paths as given, not the files inside a folder. The
 * open, close and lookup functions all work on the single dialog holder kept here.
 */
#include "ui/pdf/UnitAddAnyPdfForm.h"

#include <QDirIterator>
#include <QFileInfo>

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
    // Hidden and system files count too. The walk stops at the first PDF, so a folder without one
    // costs a full pass over its tree.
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
        // A folder called "a.pdf" does not pass by its name: it is no file, so it must hold a PDF.
        if ((info.isFile() && IsPdfFileName(item)) || (info.isDir() && FolderHoldsPdf(item)))
            taken << item;
    }
    return taken;
}

QString AddAnyPdfLastFolder() {
    return gLastFolder;
}

TAddAnyPdfForm::TAddAnyPdfForm(QWidget* AOwner)
    : TAddFromFolderForm(AOwner, SelectFolderCaption, NoPdfText, gLastFolder) {}

QStringList TAddAnyPdfForm::TakeFromFolder(const QString& AFolder) const {
    return FolderHoldsPdf(AFolder) ? QStringList{AFolder} : QStringList();
}

QStringList TAddAnyPdfForm::TakeFromDrop(const QStringList& AItems) const {
    return PdfItemsOfDrop(AItems);
}

void TAddAnyPdfForm::ForgetShown() {
    gAddAnyPdfForm.Forget(this);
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
