/*
 * Carries out one update run as a chain: packages are downloaded to the PC and sent to the tablet,
 * then the firmware goes the same way. Each download step leaves its result for the send step
 * after it, in the package objects or in FFirmwarePath, and a send step with nothing ready returns
 * without connecting to the tablet. A step that throws ends the chain, so a failed package
 * download also keeps the firmware from being tried. A stop is no exception: steps return early,
 * and the final report tells it apart from success. Settings and packages must be given before the
 * thread starts.
 */
#include "padlink/UnitFirmwareUpdater.h"

#include "foundation/UnitAppConfig.h"
#include "foundation/UnitWinInetUtils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "padlink/UnitUpdateDownload.h"
#include "padlink/UnitUpdaterInfo.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {

const QString ClassName = QStringLiteral("TFirmwareUpdater");

namespace Text {
const char16_t* const StepFailed = u"%s is failed. (%s)";
const char16_t* const Raised = u"%s is raised : %s";
const char16_t* const FolderMissing = u"ADownloadDirectory is not exists.";
const char16_t* const ApkDownloadFailed = u"download apk failed. (%s)";
const char16_t* const ApkHashError = u"apk hash is not matched. (%s)";
const char16_t* const CreateApkFolderFailed = u"create apk Folder failed.";
const char16_t* const FirmwareDownloadFailed = u"download firmware failed. (%s)";
const char16_t* const FirmwareHashError = u"firmware hash is not matched. (%s)";
const char16_t* const CreateUpdateFolderFailed = u"create update Folder failed.";
const char16_t* const DeleteFirmwareFailed = u"delete exists firmware failed.";
const char16_t* const SendFirmwareFailed = u"send firmware failed. (%s)";
} // namespace Text

namespace Step {
const QString DownloadApks = QStringLiteral("DownloadApks");
const QString SendApks = QStringLiteral("SendApks");
} // namespace Step

// Nests one text in the other: the exception's class and message fill Raised, and that fills the
// brackets of StepFailed, giving "DownloadApks is failed. (<class> is raised : <message>)".
void LogStepFailure(const QString& step, const std::exception& e) {
    AddLog(ClassName, Format(Text::StepFailed,
                             {step, Format(Text::Raised, {ExceptionClassName(e), ExceptionMessage(e)})}));
}

// Runs a step whose every failure is of the class EStep, and logs it.
template <typename EStep, typename Body> void RunStep(const QString& step, Body&& body) {
    // Two nested tries, so that both kinds of failure reach the one logging handler: the inner one
    // rethrows an EStep untouched, keeping its derived class, and turns any other std::exception
    // into a plain EStep with the same message. Derived classes must survive because
    // SetResultFlags later picks its flag by them.
    try {
        try {
            body();
        } catch (const EStep&) {
            throw;
        } catch (const std::exception& e) {
            throw EStep(ExceptionMessage(e));
        }
    } catch (const EStep& e) {
        LogStepFailure(step, e);
        throw;
    }
}

// Deletes a file of that name in the folder; false when one is there and stays.
bool DeleteExisting(TWPDStorage& storage, const QString& folderId, const QString& fileName) {
    // An empty id means no such file, which counts as success; the delete is tried only for a file
    // that was found.
    const QString existing = storage.FindSubFileId(folderId, fileName);
    return existing.isEmpty() || storage.Delete(existing, false);
}

} // namespace

TFirmwareUpdater::TFirmwareUpdater(QObject* AParent) : TThread(AParent) {
    SilenceReportsOnTerminate();
}

TFirmwareUpdater::~TFirmwareUpdater() {
    // What the run uses goes with this part of the object: end the run first.
    TerminateAndWait();
}

void TFirmwareUpdater::SetFirmwareInfo(const QString& AUrl, const QString& AHash) {
    FFirmwareUrl = AUrl;
    FFirmwareHash = AHash;
}

void TFirmwareUpdater::AddApkInfo(TSubApkInfo* ASubApkInfo) {
    // A null package is dropped here, so the loops over FApkInfos need no check. The pointers are
    // not owned and must stay valid until the run has ended.
    if (ASubApkInfo)
        FApkInfos.push_back(ASubApkInfo);
}

void TFirmwareUpdater::Report(TCallbackType AType, int32_t AProgress) {
    // Once asked to stop, only the end of the run is reported.
    if (!FCallback || (StopRequested() && AType != TCallbackType::fuctAborted))
        return;
    // The three final types are named to LastIfOneOf so that Synchronize can tell the last report
    // of a run from progress reports.
    Synchronize([this, AType, AProgress] { FCallback(this, AType, AProgress); },
                LastIfOneOf(AType, {TCallbackType::fuctCompleted, TCallbackType::fuctFailed,
                                    TCallbackType::fuctAborted}));
}

void TFirmwareUpdater::DownloadApks(const QString& AWorkFolder) {
    for (TSubApkInfo* apk : FApkInfos) {
        // Checked before each package, so a stop leaves the remaining ones untouched.
        if (StopRequested())
            return;
        if (!apk->NeedUpdate())
            continue;
        if (!DirectoryExists(AWorkFolder))
            throw EInnerError(QString::fromUtf16(Text::FolderMissing));
        const QString path = CombinePath(AWorkFolder, apk->ApkFileName());
        apk->SetDownloadPath(path);
        UpdateDownload::TDownloadRequest request;
        request.Url = apk->Url();
        request.FilePath = path;
        request.LogCategory = ClassName;
        request.ExpectedMD5 = apk->Hash();
        request.DigestRequired = true;
        request.StopRequested = [this] { return StopRequested(); };
        request.Progress = [this](int percent) { Report(TCallbackType::fuctDownloadApk, percent); };
        const UpdateDownload::TDownloadOutcome outcome = UpdateDownload::DownloadFile(request);
        // Set before the switch can throw, so a package whose download failed or was stopped is
        // marked as not downloaded and SendApks passes over it.
        apk->SetDownloaded(outcome == UpdateDownload::TDownloadOutcome::doDone);
        switch (outcome) {
        case UpdateDownload::TDownloadOutcome::doDone:
        case UpdateDownload::TDownloadOutcome::doStopped:
            break;
        // A mismatch and a failed transfer raise different classes, because the caller is shown a
        // separate flag for each. Either one ends the whole step, and packages already downloaded
        // are then not sent.
        case UpdateDownload::TDownloadOutcome::doHashMismatch:
            throw EApriHashError(Format(Text::ApkHashError, {path}));
        case UpdateDownload::TDownloadOutcome::doRefused:
        case UpdateDownload::TDownloadOutcome::doFailed:
            throw EApriDLError(Format(Text::ApkDownloadFailed, {path}));
        }
    }
}

void TFirmwareUpdater::SendApks() {
    // Both conditions are needed: the mark says that the download ended well, the file test that
    // its result is still on the disk.
    std::vector<TSubApkInfo*> ready;
    for (TSubApkInfo* apk : FApkInfos)
        if (apk->Downloaded() && QFileInfo(apk->DownloadPath()).isFile())
            ready.push_back(apk);
    // The tablet's package folder is touched only for packages of our own.
    if (ready.empty())
        return;
    Report(TCallbackType::fuctSendApk, 0);
    const auto storage = PadStorage::Connect<EApriSendError>(FDevicePnpId);
    const QString root = PadStorage::RequireFolder<EApriSendError>(
        storage->FindRootFolderId(Pad2Layout::TarvisolPadFolder), Pad2Layout::TarvisolPadFolder);
    QString apkFolder = storage->FindSubFolderId(root, ApkFolder);
    if (apkFolder.isEmpty())
        apkFolder = storage->CreateNewFolder(root, ApkFolder);
    // Still empty after the attempt to create it means that the folder could not be made.
    if (apkFolder.isEmpty())
        throw EApriSendError(QString::fromUtf16(Text::CreateApkFolderFailed));
    // A package that cannot be replaced or sent raises nothing here: it just isn't marked as
    // updated, and the loop goes on with the next. The && keeps a new copy from being sent while
    // the old one is still there.
    for (TSubApkInfo* apk : ready) {
        const QString path = apk->DownloadPath();
        // Only an earlier copy of the same package is replaced.
        if (DeleteExisting(*storage, apkFolder, ExtractFileName(path)) && storage->SendFile(apkFolder, path))
            apk->SetUpdated(true);
        QFile::remove(path);
    }
    Report(TCallbackType::fuctSendApk, 100);
}

void TFirmwareUpdater::DownloadFirmware(const QString& AWorkFolder) {
    // Without both address and digest there is nothing that could be checked, so the step ends
    // quietly; FFirmwarePath stays unset and the run can still complete.
    if (FFirmwareUrl.isEmpty() || FFirmwareHash.isEmpty())
        return;
    const QString path = CombinePath(AWorkFolder, UpdateFileNameOfUrl(FFirmwareUrl));
    UpdateDownload::TDownloadRequest request;
    request.Url = FFirmwareUrl;
    request.FilePath = path;
    request.LogCategory = ClassName;
    request.ExpectedMD5 = FFirmwareHash;
    request.DigestRequired = true;
    request.StopRequested = [this] { return StopRequested(); };
    request.Progress = [this](int percent) { Report(TCallbackType::fuctDownloadFirmware, percent); };
    switch (UpdateDownload::DownloadFile(request)) {
    case UpdateDownload::TDownloadOutcome::doDone:
        // Set only after a finished download with a matching digest; SendFirmware takes a
        // non-empty path as its go-ahead.
        FFirmwarePath = path;
        break;
    case UpdateDownload::TDownloadOutcome::doStopped:
        break;
    case UpdateDownload::TDownloadOutcome::doHashMismatch:
        throw EFirmHashError(Format(Text::FirmwareHashError, {path}));
    case UpdateDownload::TDownloadOutcome::doRefused:
    case UpdateDownload::TDownloadOutcome::doFailed:
        // The message names the address in its form for logs, as it ends up in the log through
        // run.
        throw EFirmDLError(Format(Text::FirmwareDownloadFailed, {TWinInetUtils::UrlForLog(FFirmwareUrl)}));
    }
}

void TFirmwareUpdater::SendFirmware() {
    if (FFirmwarePath.isEmpty())
        return;
    Report(TCallbackType::fuctSendFirmware, 0);
    const auto storage = PadStorage::Connect<EFirmSendError>(FDevicePnpId);
    Report(TCallbackType::fuctSendFirmware, 10);
    QString folder = storage->FindRootFolderId(FirmwareFolder);
    if (folder.isEmpty())
        folder = storage->CreateNewRootFolder(FirmwareFolder);
    if (folder.isEmpty())
        throw EFirmSendError(QString::fromUtf16(Text::CreateUpdateFolderFailed));
    Report(TCallbackType::fuctSendFirmware, 20);
    // Unlike in SendApks, an old file that stays is an error here and ends the run before anything
    // is sent.
    if (!DeleteExisting(*storage, folder, ExtractFileName(FFirmwarePath)))
        throw EFirmSendError(QString::fromUtf16(Text::DeleteFirmwareFailed));
    Report(TCallbackType::fuctSendFirmware, 30);
    if (!storage->SendFile(folder, FFirmwarePath))
        throw EFirmSendError(Format(Text::SendFirmwareFailed, {FFirmwarePath}));
    Report(TCallbackType::fuctSendFirmware, 100);
}

void TFirmwareUpdater::Execute(const QString& AWorkFolder) {
    // PrepareWorkFolder answers with an error text, empty on success. This throw lies outside
    // RunStep, so it is logged by run alone.
    if (const QString error = UpdateDownload::PrepareWorkFolder(AWorkFolder); !error.isEmpty())
        throw EInnerError(error);
    // The stop is asked again before each step, since a step that was stopped returns normally and
    // would otherwise let the next one begin.
    if (!StopRequested())
        RunStep<EInnerError>(Step::DownloadApks, [&] { DownloadApks(AWorkFolder); });
    if (!StopRequested())
        RunStep<EApriSendError>(Step::SendApks, [&] { SendApks(); });
    if (!StopRequested())
        DownloadFirmware(AWorkFolder);
    if (!StopRequested())
        RunStep<EFirmSendError>(Step::SendApks, [&] { SendFirmware(); });
}

void TFirmwareUpdater::SetResultFlags(const std::exception& E) {
    // A failed cast of a pointer gives null, so each flag is simply whether the cast worked. The
    // six classes are siblings under EInnerError, so at most one flag is set; a plain EInnerError,
    // such as a missing work folder, sets none.
    FFirmwareDownloadFailed = dynamic_cast<const EFirmDLError*>(&E) != nullptr;
    FFirmwareHashErrorRaised = dynamic_cast<const EFirmHashError*>(&E) != nullptr;
    FFirmwareSendFirmwareFailed = dynamic_cast<const EFirmSendError*>(&E) != nullptr;
    FApriDownloadFailed = dynamic_cast<const EApriDLError*>(&E) != nullptr;
    FApriHashErrorRaised = dynamic_cast<const EApriHashError*>(&E) != nullptr;
    FApriSendFirmwareFailed = dynamic_cast<const EApriSendError*>(&E) != nullptr;
}

void TFirmwareUpdater::run() {
    Report(TCallbackType::fuctStarted, 0);
    const QString workFolder = GetUpdaterFolder();
    std::optional<QString> failure;
    try {
        Execute(workFolder);
    } catch (const std::exception& e) {
        SetResultFlags(e);
        AddErrorLog(ClassName, e);
        failure = ExceptionMessage(e);
    }
    // Nothing downloaded stays on the PC, whatever happened.
    UpdateDownload::PrepareWorkFolder(workFolder);
    // The stop is tested first: a run that was both stopped and failed reports fuctAborted, the
    // one type that Report lets through after a stop. The progress is 100 for all three endings,
    // so the type alone tells the result.
    Report(StopRequested() ? TCallbackType::fuctAborted
           : failure       ? TCallbackType::fuctFailed
                           : TCallbackType::fuctCompleted,
           100);
}
