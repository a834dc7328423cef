/*
 * Sends a list of PDF files into one folder tree on a connected tablet from a worker thread,
 * finding or creating that tree first. The owner fills in the settings and items before the run
 * starts. Execute then checks them, settles the destination names, opens the storage, makes a new
 * kouji if asked and sends the items one by one. SetupWPD must come before the other tablet steps,
 * as it fills the storage and folder ids they share. One item's failure is only counted, while a
 * failure in an earlier step ends the run, and run turns it into flags and a message.
 */
#include "kokuban_export/UnitPDFExporter.h"

#include "kokuban/UnitKokubanDataItem.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "foundation/UnitAppConfig.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "kokuban_export/UnitPlannedNames.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

#include <QRegularExpression>
#include <cmath>

namespace {

namespace Text {
// The texts held as char16_t are patterns for Format. The QString ones are thrown as they stand or
// joined to a path or name, as NotExists follows the source path.
const QString Category = QStringLiteral("TPDFExporter");
const char16_t* const Failed = u"failed. (%s is raised. %s )";
const char16_t* const SetupFailed = u"SetupWPD is failed. (%s is raised : %s)";
const char16_t* const NewKoujiFailed = u"CreateNewKouji is failed. (%s is raised : %s)";
const char16_t* const ItemFailed = u"%s is raised.(%s)";
const QString NoCallback = QStringLiteral("Callback is not assigned.");
const QString NoSources = QStringLiteral("SourceFiles is empty.");
const QString TarvisolMissing = QStringLiteral("tarvisol not found.");
const QString KoujiMissing = QStringLiteral("kouji not found.");
const char16_t* const NotFound = u"%s not found.";
const char16_t* const CreatePad3Folder = u"creaet \"%s\" folder is failed.";
const QString CreatePdfFolder = QStringLiteral("creaet PDFFolder is failed.");
const char16_t* const CreateKoujiFolder = u"creaet PDFKoujiFolder is failed.(%s)";
const QString NoLocalFolder = QStringLiteral("create local data directory failed.");
const QString NoLocalFile = QStringLiteral("save loca data file failed.");
const QString NotSent = QStringLiteral("send kokuban data file failed.");
const QString NoPad3NewKouji =
    QStringLiteral("a new kouji cannot be made on a third-generation tablet: its koujis are made on the tablet.");
const QString NoItem = QStringLiteral("SourceItem is not assigned.");
const QString NotExists = QStringLiteral(" is not exists.");
const QString DestEmpty = QStringLiteral("dest path is empty.");
const char16_t* const DestInvalid = u"dest path is invalid : %s";
const char16_t* const NoSubFolder = u"can not create sub folder. (%s)";
const QString CannotDelete = QStringLiteral("can not delete exists file : ");
const QString SendFailed = QStringLiteral("send file is failed : ");
} // namespace Text

// The board type written into the record that announces a new kouji.
constexpr int32_t NewKoujiKokubanType = 2;

} // namespace

TPDFExporter::TPDFExporter(QObject* AParent) : TThread(AParent) {}

// Waiting here, in the derived destructor, keeps the members alive until run has finished with
// them.
TPDFExporter::~TPDFExporter() {
    TerminateAndWait();
}

// Cloning lets the caller free or change its items during the run, and PlanDestPaths rewrites only
// the clones. A null entry keeps its place, so it counts in the progress and later fails in
// SendItem as one error.
void TPDFExporter::SetSourceItems(const std::vector<const TPDFExportItem*>& SourceItems) {
    FSourceItems.clear();
    for (const TPDFExportItem* item : SourceItems)
        FSourceItems.push_back(item ? item->CreateClone() : nullptr);
}

QStringList TPDFExporter::SplitDestPath(const QString& ADestPath) {
    if (ADestPath.isEmpty())
        return {};
    // The native delimiter splits too, so no name carries one to the tablet.
    static const QRegularExpression delimiters(QStringLiteral("[\\\\/]"));
    // Empty parts are kept by the split, so a leading, trailing or doubled delimiter is refused:
    // "a\\b.pdf" with two backslashes gives "a", "" and "b.pdf", and raises.
    const QStringList names = ADestPath.split(delimiters);
    for (const QString& name : names)
        if (name.isEmpty() || name == u"." || name == u"..")
            throw EInnerError(Format(Text::DestInvalid, {ADestPath}));
    return names;
}

// Works in list order, so the first item of a name keeps it and later ones give way. Rewritten
// paths use backslashes: "a/b.pdf" is split into folder "a\" and name "b.pdf" before a free name
// is taken.
void TPDFExporter::PlanDestPaths(const std::vector<TPDFExportItem*>& AItems) {
    TPlannedNames planned;
    for (TPDFExportItem* item : AItems) {
        if (!item)
            continue;
        QStringList names;
        try {
            names = SplitDestPath(item->DestPath());
        } catch (const EInnerError&) {
            // A refused path must not stop the whole list here; SendItem splits it again, raises,
            // and it counts as that item's error.
            continue;
        }
        if (names.isEmpty())
            continue;
        const QString name = names.takeLast();
        const QString folder = names.isEmpty() ? QString() : names.join(u'\\') + u'\\';
        item->SetDestPath(planned.Take(folder, name));
    }
}

// Capturing by reference works because Synchronize returns only after the callback has run, so the
// arguments are still on this stack.
void TPDFExporter::Report(TWPDCallbackType AType, int AProgress) {
    if (FCallBack)
        Synchronize([&] { FCallBack(this, AType, AProgress); });
}

void TPDFExporter::run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        // ECreatePDFolderError derives from ESetupWPDError, so a folder that cannot be made sets
        // both this flag and the next one.
        FSetupWPDFailed = dynamic_cast<const ESetupWPDError*>(&e) != nullptr;
        FCreatePDFFolderFailed = dynamic_cast<const ECreatePDFolderError*>(&e) != nullptr;
        FCreateNewKoujiFailed = dynamic_cast<const ECreateNewKoujiError*>(&e) != nullptr;
        FFailedMsg = Format(u"%s is raised. %s", {ExceptionClassName(e), ExceptionMessage(e)});
        AddLog(Text::Category, Format(Text::Failed, {ExceptionClassName(e), ExceptionMessage(e)}));
    }
    // Lets go of the storage on the worker thread, after success and failure alike, instead of
    // holding it until the exporter is destroyed.
    FStorage.reset();
    FCanceled = Terminated();
}

// What is thrown before SendFiles reaches the owner through the flags and FailedMsg, without a
// callback, since the first report is made in SendFiles.
void TPDFExporter::Execute() {
    if (!FCallBack)
        throw EInnerError(Text::NoCallback);
    if (FSourceItems.empty())
        throw EInnerError(Text::NoSources);
    if (FNewKouji && FIsTarvisolPad3) {
        // A third-generation kouji folder is named by an id the tablet app
        // gives; the PC has no way to make one.
        const ECreateNewKoujiError error(Text::NoPad3NewKouji);
        AddLog(Text::Category, Format(Text::NewKoujiFailed, {error.ClassName(), error.Message()}));
        throw error;
    }
    std::vector<TPDFExportItem*> items;
    for (const auto& item : FSourceItems)
        items.push_back(item.get());
    // Done before connecting, as planning needs only the paths, and before any send, so that two
    // items of this list cannot replace each other.
    PlanDestPaths(items);
    SetupWPD();
    // A stop request during the setup skips the new kouji, but SendFiles still runs: it sends
    // nothing and reports started, then aborted.
    if (FNewKouji && !Terminated())
        CreateNewKouji();
    SendFiles();
}

// Leaves FPDFFolderId set or raises. Only the drawing folders are created when absent; the folders
// above them have to exist already, and their absence is an error.
void TPDFExporter::SetupWPD() {
    try {
        FStorage = PadStorage::Connect<ESetupWPDError>(FDevicePnpId);
        if (FIsTarvisolPad3) {
            const QString root = FStorage->FindRootFolderId(Pad3Layout::TarvisolFolder);
            if (root.isEmpty())
                throw ESetupWPDError(Text::TarvisolMissing);
            const QString koujiRoot = FStorage->FindSubFolderId(root, Pad3Layout::KoujiFolder);
            if (koujiRoot.isEmpty())
                throw ESetupWPDError(Text::KoujiMissing);
            const QString koujiName = TPad3Utils::KoujiFolderName(FPad3KoujiId);
            const QString kouji = FStorage->FindSubFolderId(koujiRoot, koujiName);
            if (kouji.isEmpty())
                throw ESetupWPDError(Format(Text::NotFound, {koujiName}));
            FPDFFolderId = FStorage->FindSubFolderId(kouji, Pad3Layout::PdfFolder);
            if (FPDFFolderId.isEmpty())
                FPDFFolderId = FStorage->CreateNewFolder(kouji, Pad3Layout::PdfFolder);
            if (FPDFFolderId.isEmpty())
                throw ECreatePDFolderError(Format(Text::CreatePad3Folder, {Pad3Layout::PdfFolder}));
            return;
        }
        const QString dcim = FStorage->FindRootFolderId(Pad2Layout::DcimFolder);
        if (dcim.isEmpty())
            throw ESetupWPDError(QString::fromUtf16(KokubanExport::Text::DcimMissing));
        // Kept in a member because CreateNewKouji looks for the template folder below it.
        FPhotoFolderId = FStorage->FindSubFolderId(dcim, Pad2Layout::CameraFolder);
        if (FPhotoFolderId.isEmpty())
            throw ESetupWPDError(QString::fromUtf16(KokubanExport::Text::PhotoMissing));
        QString zumen = FStorage->FindSubFolderId(FPhotoFolderId, KokubanExportNames::ZumenFolder);
        if (zumen.isEmpty())
            zumen = FStorage->CreateNewFolder(FPhotoFolderId, KokubanExportNames::ZumenFolder);
        if (zumen.isEmpty())
            throw ECreatePDFolderError(Text::CreatePdfFolder);
        const QString koujiName = GetPadKoujiFolderName(FKoujiName);
        FPDFFolderId = FStorage->FindSubFolderId(zumen, koujiName);
        if (FPDFFolderId.isEmpty())
            FPDFFolderId = FStorage->CreateNewFolder(zumen, koujiName);
        if (FPDFFolderId.isEmpty())
            throw ECreatePDFolderError(Format(Text::CreateKoujiFolder, {koujiName}));
    } catch (const std::exception& e) {
        AddLog(Text::Category, Format(Text::SetupFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
        // Rethrows the same object, so run can still tell the exception classes apart.
        throw;
    }
}

// Needs FPhotoFolderId, which SetupWPD sets only for the second-generation layout; Execute has
// refused the other one by now.
void TPDFExporter::CreateNewKouji() {
    try {
        const QString templates =
            FStorage->FindSubFolderId(FPhotoFolderId, KokubanExportNames::TemplateFolder);
        if (templates.isEmpty())
            throw ECreateNewKoujiError(QString::fromUtf16(KokubanExport::Text::TemplateMissing));
        const QString inport = FStorage->FindSubFolderId(templates, KokubanExportNames::InportFolder);
        if (inport.isEmpty())
            throw ECreateNewKoujiError(QString::fromUtf16(KokubanExport::Text::ReservedMissing));

        TKokubanDataItem item;
        item.SetKokubanType(NewKoujiKokubanType);
        item.SetKoujiName(FKoujiName);
        item.SetCompanyName(FCompanyName);

        const QString folder = GetKoujiDataFolder(FKoujiName);
        if (!ForceDirectories(folder))
            throw ECreateNewKoujiError(Text::NoLocalFolder);
        // The time down to the millisecond names the record, so records made one after another for
        // a kouji do not overwrite each other.
        const QString path =
            CombinePath(folder, FormatDateTime(u"yyyymmdd-hhnnss-zzz", Now()) + QStringLiteral(".kd"));
        item.SaveToFile(path);
        if (!FileExists(path))
            throw ECreateNewKoujiError(Text::NoLocalFile);
        if (!FStorage->SendFile(inport, path))
            throw ECreateNewKoujiError(Text::NotSent);
        // Renamed only after the send has succeeded, so a record still ending in ".kd" is one that
        // did not get through.
        RenameFile(path, ChangeFileExt(path, QStringLiteral(".bak")));
    } catch (const std::exception& e) {
        AddLog(Text::Category, Format(Text::NewKoujiFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
        if (dynamic_cast<const ECreateNewKoujiError*>(&e))
            throw;
        // Any other exception is turned into this class so that run sets the new-kouji flag; its
        // original class remains in the log line above.
        throw ECreateNewKoujiError(ExceptionMessage(e));
    }
}

// After a full run the two counts add up to the number of items. After a stop request, the items
// not reached are in neither.
void TPDFExporter::SendFiles() {
    Report(TWPDCallbackType::wctStarted, 0);
    FRegistCount = 0;
    FErrorCount = 0;
    try {
        const int count = int(FSourceItems.size());
        for (int i = 0; i < count && !Terminated(); ++i) {
            try {
                SendItem(FSourceItems[size_t(i)].get());
                ++FRegistCount;
            } catch (const std::exception& e) {
                ++FErrorCount;
                AddLog(Text::Category, Format(Text::ItemFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
                if (!StorageLeft()) {
                    // Without room the rest is given up and counted as failed: with 10 items, 4
                    // sent and the sixth failing, the error count becomes 6.
                    FErrorCount = count - FRegistCount;
                    break;
                }
            }
            // Rounds to the nearest percent: 1 of 3 gives 33, 2 of 3 gives 67. Failed items
            // advance it too.
            Report(TWPDCallbackType::wctInterim, int(std::trunc(double(i + 1) / count * 100 + 0.5)));
        }
        if (FWaitProc)
            FWaitProc(FinishWaitMs);
        else
            Sleep(FinishWaitMs);
        // Terminated is read after the wait, so a stop request during the wait still reports
        // aborted, even if every item was sent.
        Report(Terminated() ? TWPDCallbackType::wctAborted : TWPDCallbackType::wctFinished, 0);
    } catch (...) {
        // Errors of single items do not get here; this is for what escapes the loop, such as an
        // exception from the wait procedure.
        Report(TWPDCallbackType::wctFailed, 0);
        throw;
    }
}

void TPDFExporter::SendItem(const TPDFExportItem* AItem) {
    if (!AItem)
        throw EInnerError(Text::NoItem);
    if (!FileExists(AItem->SourcePath()))
        throw EInnerError(AItem->SourcePath() + Text::NotExists);
    const QStringList names = SplitDestPath(AItem->DestPath());
    if (names.isEmpty())
        throw EInnerError(Text::DestEmpty);
    QString folder = FPDFFolderId;
    // Walks all names but the last, making the folders that are missing. "A\B\c.pdf" goes through
    // A and B; a bare "c.pdf" skips the loop and lands in the drawing folder itself.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        QString sub = FStorage->FindSubFolderId(folder, names[i]);
        if (sub.isEmpty())
            sub = FStorage->CreateNewFolder(folder, names[i]);
        if (sub.isEmpty())
            throw EInnerError(Format(Text::NoSubFolder, {names[i]}));
        folder = sub;
    }
    SendReplacing(folder, names.last(), AItem->SourcePath());
}

void TPDFExporter::SendReplacing(const QString& AFolderId, const QString& AName, const QString& ASourcePath) {
    // Opened before anything changes on the tablet, so an unreadable source leaves it untouched;
    // other programs cannot write to the file while it is being sent.
    TFileStream source(ASourcePath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    const QString oldId = FStorage->FindSubFileId(AFolderId, AName);
    if (oldId.isEmpty()) {
        if (!FStorage->SendStream(AFolderId, AName, &source))
            throw EInnerError(Text::SendFailed + ASourcePath);
        return;
    }
    // The new drawing lies complete under a name the tablet app and our
    // listings pass over before the old one steps aside, and the old one
    // comes back when the new one cannot take its name; a cut-off send
    // leaves the old drawing, and the next connection removes the part.
    const QString temporary = TWPDStorage::TemporarySendName(AName);
    if (!FStorage->SendStream(AFolderId, temporary, &source))
        throw EInnerError(Text::SendFailed + ASourcePath);
    // The renames below work on ids, so the file just sent is looked up by its temporary name.
    const QString newId = FStorage->FindSubFileId(AFolderId, temporary);
    if (newId.isEmpty())
        throw EInnerError(Text::SendFailed + ASourcePath);
    const QString retired = RetiredPrefix + AName;
    // A retired file left by an earlier replacement would occupy the name the old drawing needs
    // now.
    if (const QString leftover = FStorage->FindSubFileId(AFolderId, retired); !leftover.isEmpty())
        FStorage->Delete(leftover, false);
    // The old drawing cannot step aside on a tablet that keeps the names it
    // was given, and it stays: the new one could reach that name only by a
    // send after the old one is gone, which a cut-off would leave with nothing.
    if (!FStorage->Rename(oldId, retired)) {
        FStorage->Delete(newId, false);
        throw EInnerError(Text::CannotDelete + AName);
    }
    if (!FStorage->Rename(newId, AName)) {
        FStorage->Rename(oldId, AName);
        FStorage->Delete(newId, false);
        throw EInnerError(Text::SendFailed + ASourcePath);
    }
    // Comes last, when the new drawing already has its name. If the old one remains, the next
    // replacement of this name removes it as a leftover.
    FStorage->Delete(oldId, false);
}

// Asked only after a failed item. A query that is not done or that throws, as when the tablet is
// gone, counts as no room, so the export stops instead of failing on each remaining item.
bool TPDFExporter::StorageLeft() const {
    try {
        const TWPDStorageInfo info = TWPDStorage::GetWpdStorageInfo(FDevicePnpId);
        return info.FDone && info.FFreeSpace > RequiredFreeSpace;
    } catch (const std::exception&) {
        return false;
    }
}
