/*
 * Downloads an installer, tablet packages and templates on a worker thread, in that order, into
 * one work folder. The lists, addresses and callback have to be set before the start, as the run
 * reads them without a lock. Each step throws at its first failure; RunStep logs the step's name
 * and passes the exception on, so later steps do not run, and run() turns the outcome into one
 * closing report. Results go back into the info objects and into the paths kept here.
 */
#include "padlink/UnitApkDownloader.h"

#include "foundation/UnitAppConfig.h"
#include "foundation/UnitWinInetUtils.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "padlink/UnitUpdateDownload.h"
#include "padlink/UnitUpdaterInfo.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

namespace {

const QString ClassName = QStringLiteral("TApkDownloader");

namespace Text {
const char16_t* const StepFailed = u"%s is failed. (%s)";
const char16_t* const Raised = u"%s is raised : %s";
const char16_t* const UpdaterFailed = u"download updater failed";
const char16_t* const UpdaterFolderMissing = u"ADownloadDirectory not exists.";
const char16_t* const ApkFolderMissing = u"ADownloadDirectory is not exists.";
const char16_t* const TmplsFolderFailed = u"can not create tmpls directory.";
const char16_t* const TmplFolderFailed = u"can not create tmpl directory.(%d)";
const char16_t* const TmplFailed = u"download tmpl is failed.(%d)";
const char16_t* const ImageFailed = u"%s download is failed.";
const char16_t* const ThumbnailFailed = u"download thumbsnail is failed.(%d)";
const char16_t* const TmplFolderMissing = u"DownloadDirectory is not exists.";
const char16_t* const RevisionFailed = u"can not write %s.";
} // namespace Text

namespace Step {
const QString DownloadUpdater = QStringLiteral("DownloadUpdater");
const QString DownloadApks = QStringLiteral("DownloadApks");
const QString DownloadTmpls = QStringLiteral("DownloadTmpls");
const QString Execute = QStringLiteral("Execute");
} // namespace Step

const QString TmplsFolderPrefix = QStringLiteral("tmpls_");
const char16_t* const TmplsFolderTime = u"yyyymmdd_hhnnss";

// Turns a failed write into an exception. The steps call this last, so a folder whose downloads
// failed part way gets no revision file from here.
void WriteRevision(const QString& folder, int32_t revision) {
    if (!UpdateDownload::WriteRevisionFile(folder, revision))
        throw TApkDownloader::EInnerError(
            Format(Text::RevisionFailed, {CombinePath(folder, UpdateDownload::TmplFile::Revision)}));
}

} // namespace

TApkDownloader::TApkDownloader(QObject* AParent) : TThread(AParent) {
    SilenceReportsOnTerminate();
}

TApkDownloader::~TApkDownloader() {
    // What the run uses goes with this part of the object: end the run first.
    TerminateAndWait();
}

// Adds to the list instead of replacing it, and drops null entries because the steps use the
// pointers unchecked. Only pointers are kept, so the objects must live until the run has ended.
void TApkDownloader::SetApkInfos(const std::vector<TApkInfo*>& ApkInfos) {
    for (TApkInfo* info : ApkInfos)
        if (info)
            FApkInfos.push_back(info);
}

// The revision is replaced by each call, whereas the templates are added to those already there.
void TApkDownloader::SetTmplInfos(int32_t ATmplListRevision, const std::vector<TTmplInfo*>& ATmplInfos) {
    FTmplListRevision = ATmplListRevision;
    for (TTmplInfo* info : ATmplInfos)
        if (info)
            FTmplInfos.push_back(info);
}

void TApkDownloader::Report(TState AState, int32_t AProgress) {
    // Once asked to stop, only the end of the run is reported.
    if (!FCallback || (StopRequested() && AState != TState::adsAborted))
        return;
    Synchronize([this, AState, AProgress] { FCallback(this, AState, AProgress); },
                LastIfOneOf(AState, {TState::adsFinished, TState::adsAborted, TState::adsFailed}));
}

// False covers each outcome but doDone, a requested stop included, so the steps throw after a stop
// just as after a failure. Percentages go out as adsDLApk whatever is being fetched, the installer
// too; templates leave them off because DownloadTmpls reports by count.
bool TApkDownloader::Download(const QString& AUrl, const QString& APath, bool AReportProgress,
                              bool ATrustedOnly) {
    UpdateDownload::TDownloadRequest request;
    request.Url = AUrl;
    request.FilePath = APath;
    request.LogCategory = ClassName;
    request.TrustedAddressOnly = ATrustedOnly;
    request.StopRequested = [this] { return StopRequested(); };
    if (AReportProgress)
        request.Progress = [this](int percent) { Report(TState::adsDLApk, percent); };
    return UpdateDownload::DownloadFile(request) == UpdateDownload::TDownloadOutcome::doDone;
}

// The bare throw keeps the exception's own type for run(), which logs it a second time under the
// name Execute.
template <typename Step> void TApkDownloader::RunStep(const QString& AStepName, Step&& AStep) {
    try {
        AStep();
    } catch (const std::exception& e) {
        AddLog(ClassName,
               Format(Text::StepFailed,
                      {AStepName, Format(Text::Raised, {ExceptionClassName(e), ExceptionMessage(e)})}));
        throw;
    }
}

void TApkDownloader::DownloadUpdater(const QString& AWorkFolder) {
    // No address means there is no installer to fetch, which is not an error.
    if (FConnectUpdaterUrl.isEmpty())
        return;
    if (!DirectoryExists(AWorkFolder))
        throw EInnerError(QString::fromUtf16(Text::UpdaterFolderMissing));
    const QString path = CombinePath(AWorkFolder, InstallerFileName);
    // The installer is run: it is taken only from the web service or a
    // configured download host, whole and over verified https.
    if (!Download(FConnectUpdaterUrl, path, true, true))
        throw EInnerError(QString::fromUtf16(Text::UpdaterFailed));
    // Set only after a complete download, so a failed one leaves the earlier value.
    FConnectUpdaterPath = path;
}

void TApkDownloader::DownloadApks(const QString& AWorkFolder) {
    for (TApkInfo* apk : FApkInfos) {
        if (!apk->NeedUpdate())
            continue;
        if (!DirectoryExists(AWorkFolder))
            throw EInnerError(QString::fromUtf16(Text::ApkFolderMissing));
        const QString path = CombinePath(AWorkFolder, apk->ApkFileName());
        // The path is stored before the download and stays set after a failure; the downloaded
        // flag is what tells whether the file came whole.
        apk->SetDownloadPath(path);
        // The answer carries no digest of the packages the tablet installs,
        // so they are held to the installer's rule.
        const bool done = Download(apk->Url(), path, true, true);
        apk->SetDownloaded(done);
        if (!done)
            throw EInnerError();
    }
}

// The XML comes first because it names the colours and images to fetch. A colour the template does
// not support is skipped, and so is an image without an address; any download that fails ends the
// whole template step. The revision is written once the other files are in place.
void TApkDownloader::DownloadTmpl(const TTmplInfo& ATmpl, const QString& AFolder) {
    using namespace UpdateDownload::TmplFile;
    const int32_t id = ATmpl.TmplId();
    const QString xmlPath = CombinePath(AFolder, Xml);
    if (!Download(ATmpl.TmplUrl(), xmlPath, false, false))
        throw EInnerError(Format(Text::TmplFailed, {id}));
    const TKokubanTmpl tmpl(xmlPath);
    for (const TColorFiles& files : ColorFiles) {
        if (!tmpl.SupportColors().Contains(files.Color))
            continue;
        for (const auto& [address, fileName] :
             {std::pair{tmpl.GetFrontImageUrl(files.Color), files.Front},
              std::pair{tmpl.GetBackImageUrl(files.Color), files.Background}}) {
            if (address.isEmpty())
                continue;
            const QString url = UpdateDownload::TmplImageUrl(address);
            // The message carries the form of the address that UrlForLog gives, since it ends up
            // in the log.
            if (!Download(url, CombinePath(AFolder, fileName), false, false))
                throw EInnerError(Format(Text::ImageFailed, {TWinInetUtils::UrlForLog(url)}));
        }
    }
    if (!Download(ATmpl.ThumbsUrl(), CombinePath(AFolder, Thumbnail), false, false))
        throw EInnerError(Format(Text::ThumbnailFailed, {id}));
    WriteRevision(AFolder, ATmpl.Revision());
}

// The folder's name holds the time to the second, which sets one run's templates apart from those
// of earlier runs. It is made, and gets its revision file, even when the list is empty.
void TApkDownloader::DownloadTmpls(const QString& AWorkFolder) {
    const QString folder =
        CombinePath(AWorkFolder, TmplsFolderPrefix + FormatDateTime(TmplsFolderTime, Now()));
    if (!ForceDirectories(folder))
        throw EInnerError(QString::fromUtf16(Text::TmplsFolderFailed));
    // Set as soon as the folder exists, so a value here does not mean that the templates in it are
    // complete.
    FDLTmplsDirectory = folder;
    Report(TState::adsDLTmpl, 0);
    const int count = int(FTmplInfos.size());
    for (int i = 1; i <= count; ++i) {
        TTmplInfo* tmpl = FTmplInfos[size_t(i - 1)];
        if (!tmpl->TmplUrl().isEmpty()) {
            // Checked again for each template, and once more before the revision, because the
            // folder can disappear during a long run.
            if (!DirectoryExists(folder))
                throw EInnerError(QString::fromUtf16(Text::TmplFolderMissing));
            const QString tmplFolder = CombinePath(folder, tmpl->TmplIdText());
            if (!ForceDirectories(tmplFolder))
                throw EInnerError(Format(Text::TmplFolderFailed, {tmpl->TmplId()}));
            tmpl->SetDownloadDirectory(tmplFolder);
            DownloadTmpl(*tmpl, tmplFolder);
            tmpl->SetDownloaded(true);
        }
        // Templates without an address count as well: with four in the list and the second lacking
        // one, the second pass still reports 2 of 4. Counting from 1 makes the final pass 4 of 4,
        // and an empty list never gets here with a count of 0.
        Report(TState::adsDLTmpl, RoundPercent(i, count));
    }
    if (!DirectoryExists(folder))
        throw EInnerError(QString::fromUtf16(Text::TmplFolderMissing));
    WriteRevision(folder, FTmplListRevision);
}

void TApkDownloader::Execute() {
    const QString workFolder = GetUpdaterFolder();
    // The answer is an error text; an empty one means the folder is ready.
    if (const QString error = UpdateDownload::PrepareWorkFolder(workFolder); !error.isEmpty())
        throw EInnerError(error);
    RunStep(Step::DownloadUpdater, [&] { DownloadUpdater(workFolder); });
    RunStep(Step::DownloadApks, [&] { DownloadApks(workFolder); });
    RunStep(Step::DownloadTmpls, [&] { DownloadTmpls(workFolder); });
}

void TApkDownloader::run() {
    Report(TState::adsStarted, 0);
    bool failed = false;
    try {
        Execute();
    } catch (const std::exception& e) {
        AddLog(ClassName,
               Format(Text::StepFailed,
                      {Step::Execute, Format(Text::Raised, {ExceptionClassName(e), ExceptionMessage(e)})}));
        failed = true;
    }
    // The stop request is tested before the failure: a stop in the middle of a download makes the
    // step throw and sets failed, yet the run has to close as aborted. The reason for a real
    // failure goes to the log only, not into the report.
    Report(StopRequested() ? TState::adsAborted : failed ? TState::adsFailed : TState::adsFinished, 0);
}
