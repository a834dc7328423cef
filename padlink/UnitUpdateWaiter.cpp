/*
 * Waits in the background in two phases: it polls until the hand-over file is gone, then reads the
 * tablet app's version code until that is high enough. run puts a started and a finished report
 * around Execute, which follows each phase with Fill to carry the progress on to 100. Report keeps
 * the interim percentage in FLastProgress, where Fill picks it up. A timeout or a lost tablet ends
 * a phase quietly, so FUpdated alone carries the result.
 */
#include "padlink/UnitUpdateWaiter.h"

#include "foundation/UnitWinInetUtils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "padlink/UnitPadVersionInfo.h"
#include "padlink/UnitUpdateDownload.h"

#include "WPD/WPDStorage.h"
#include "platform/DebugOutput.h"
#include "platform/SysUtils.h"

namespace {

namespace Text {
const char16_t* const NotConnected = u"not connected.";
const char16_t* const ExecuteFailed = u"TUpdateWaiter.Execute is failed.";
} // namespace Text

} // namespace

TUpdateWaiter::TUpdateWaiter(QObject* AParent) : TThread(AParent) {
    SilenceReportsOnTerminate();
}

TUpdateWaiter::~TUpdateWaiter() {
    // What the run uses goes with this part of the object: end the run first.
    TerminateAndWait();
}

void TUpdateWaiter::Report(TCallbackType AType, int32_t AProgress) {
    // Kept even when no callback is set, because Fill starts from it.
    if (AType == TCallbackType::uwtInterim)
        FLastProgress = AProgress;
    if (!FCallback)
        return;
    Synchronize([this, AType, AProgress] { FCallback(this, AType, AProgress); },
                AType == TCallbackType::uwtFinished ? TReportKind::rkLast : TReportKind::rkStep);
}

void TUpdateWaiter::Wait(unsigned AMilliseconds) {
    if (FSleep)
        FSleep(AMilliseconds);
    else
        Pause(int(AMilliseconds));
}

void TUpdateWaiter::WaitForUpload() {
    const auto storage = PadStorage::Connect<EInnerError>(FDevicePnpId);
    const QString root = PadStorage::RequireFolder<EInnerError>(
        storage->FindRootFolderId(Pad2Layout::TarvisolPadFolder), Pad2Layout::TarvisolPadFolder);
    const QString update = PadStorage::RequireFolder<EInnerError>(
        storage->FindSubFolderId(root, Pad2Layout::UpdateFolder), Pad2Layout::UpdateFolder);
    // Counts failures in a row: one answered look sets it back to zero. The pauses between 1500
    // polls of 200 ms add up to about five minutes.
    int failures = 0;
    for (int poll = 1; poll <= UploadPolls && !Terminated(); ++poll) {
        if (poll > 1)
            Wait(UploadPollMs);
        Report(TCallbackType::uwtInterim, RoundPercent(poll, UploadPolls));
        bool gone = false;
        try {
            gone = !UploadPresent(*storage, update);
            failures = 0;
        } catch (const std::exception&) {
            // A tablet that stops answering has gone away with the upload.
            gone = ++failures >= FailuresInARow;
        }
        // Running out of polls also returns normally, so Execute goes on to check the version in
        // either case.
        if (gone)
            return;
    }
}

bool TUpdateWaiter::UploadPresent(TWPDStorage& AStorage, const QString& AUpdateFolderId) {
    return !AStorage.FindSubFileId(AUpdateFolderId, UploadFileName).isEmpty();
}

int32_t TUpdateWaiter::ReadPadVersionCode() {
    TPadVersionInfo info(FDevicePnpId, QString(), QString(), false);
    TPadVersionInfoUtils::AnalyzePad2Version(info);
    if (info.ConnectError())
        throw EInnerError(QString::fromUtf16(Text::NotConnected));
    const TPadApkInfo* app = info.FindApkInfo(PadPackage::Pad2App);
    return app ? app->VersionCode() : -1;
}

void TUpdateWaiter::WaitForVersion() {
    int failures = 0;
    for (int attempt = 1; attempt <= VersionTries && !Terminated(); ++attempt) {
        if (attempt > 1)
            Wait(VersionTryMs);
        Report(TCallbackType::uwtInterim, RoundPercent(attempt, VersionTries));
        try {
            const int32_t versionCode = ReadPadVersionCode();
            // The first test keeps the -1 of a missing app from passing when FNewVersionCode is
            // negative itself.
            FUpdated = versionCode >= 0 && versionCode >= FNewVersionCode;
            failures = 0;
        } catch (const std::exception&) {
            // The eleventh failure in a row gives up with FUpdated still false.
            if (++failures >= FailuresInARow)
                return;
        }
        if (FUpdated)
            return;
    }
}

void TUpdateWaiter::Fill() {
    // Taken before the loop because Report changes FLastProgress. From 40, step 1 adds (2 * 1 * 60
    // + 10) / 20 = 6 and gives 46; step 10 adds 60 and gives 100.
    const int32_t from = FLastProgress;
    for (int step = 1; step <= FillSteps && !Terminated(); ++step) {
        // from + step * (100 - from) / FillSteps, 0.5 rounding up
        const int32_t progress = from + int32_t((2 * step * (100 - from) + FillSteps) / (2 * FillSteps));
        Wait(FillStepMs);
        if (progress <= 100)
            Report(TCallbackType::uwtInterim, progress);
    }
}

void TUpdateWaiter::Execute() {
    WaitForUpload();
    Fill();
    WaitForVersion();
    Fill();
}

void TUpdateWaiter::run() {
    Report(TCallbackType::uwtStarted, 0);
    try {
        // A failed connection or a missing folder skips the remaining phases, but the finished
        // report below still follows.
        Execute();
    } catch (const std::exception&) {
        OutputDebugString(QString::fromUtf16(Text::ExecuteFailed));
    }
    Report(TCallbackType::uwtFinished, 100);
}
