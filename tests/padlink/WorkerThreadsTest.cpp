#include "padlink/UnitApkDownloader.h"
#include "padlink/UnitBackupThread.h"
#include "padlink/UnitFirmwareUpdater.h"
#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"
#include "padlink/UnitRestoreThread.h"
#include "padlink/UnitTarvStationDataFinder.h"
#include "padlink/UnitTarvStationFinder.h"
#include "padlink/UnitTmplDownloader.h"
#include "padlink/UnitUpdateWaiter.h"
#include "padlink/UnitWPDFileImporter.h"
#include "padlink/UnitWPDFileImporter2.h"

#include "FakeStationNetwork.h"
#include "TestSupport.h"
#include "WorkerChecks.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TMadeWorker;
using testsupport::TWorkerKind;

// No tablet answers to this id: every run reports its start and fails.
const QString Unplugged = QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#unplugged");

// A kind whose worker needs nothing but the tablet id and its callback.
template <typename TWorker, typename... TArgs>
TWorkerKind Kind(const char* AName, std::function<void(TWorker&)> ASetUp, bool AOwnFlag = true) {
    TWorkerKind kind{AName, [ASetUp](QObject* owner, std::function<void()> reported) {
                         auto* worker = new TWorker(owner);
                         ASetUp(*worker);
                         worker->SetCallback([reported](auto&&...) { reported(); });
                         return TMadeWorker{worker, nullptr};
                     }};
    if constexpr (requires(TWorker& w) { w.Canceled(); }) {
        if (AOwnFlag)
            kind.Canceled = [](TThread* worker) { return static_cast<TWorker*>(worker)->Canceled(); };
    }
    return kind;
}

// Every worker of the tablet link, the station backup and the updates lets the
// form that started it go in the middle of its run, and tells afterwards that
// it was asked to stop.
TEST(PadlinkWorkers, LetTheirFormsGoAndKeepTheirCancelFlag) {
    testsupport::IsolatedHome home;
    const std::vector<TWorkerKind> kinds = {
        Kind<TKoujiNameGetter>("kouji list, second generation",
                               [](TKoujiNameGetter& w) { w.SetDevicePnpId(Unplugged); }),
        Kind<TKoujiNameGetter2>("kouji list, third generation",
                                [](TKoujiNameGetter2& w) { w.SetDevicePnpId(Unplugged); }),
        Kind<TWPDFileImporter>("photo import, second generation",
                               [](TWPDFileImporter& w) {
                                   w.SetDevicePnpId(Unplugged);
                                   w.SetRootFolderName(QStringLiteral("TarvCamera"));
                                   w.SetKoujiName(QStringLiteral("県道工事"));
                               }),
        Kind<TWPDFileImporter2>("photo import, third generation",
                                [](TWPDFileImporter2& w) {
                                    w.SetDevicePnpId(Unplugged);
                                    w.SetKoujiId(42);
                                    w.SetKoujiName(QStringLiteral("県道工事"));
                                }),
        Kind<TBackupThread>("backup to a station",
                            [](TBackupThread& w) {
                                w.SetDevicePnpId(Unplugged);
                                w.SetDeviceSerial(QStringLiteral("PAD0001"));
                                w.SetStationName(QStringLiteral("STATION"));
                            }),
        Kind<TRestoreThread>("restore from a station",
                             [](TRestoreThread& w) {
                                 w.SetDevicePnpId(Unplugged);
                                 w.SetDeviceSerial(QStringLiteral("PAD0001"));
                                 w.SetStationName(QStringLiteral("STATION"));
                             }),
        Kind<TTarvStationDataFinder>("restore points of a station",
                                     [](TTarvStationDataFinder& w) { w.SetStationName(QStringLiteral("STATION")); }),
        Kind<TTmplDownloader>("template download", [](TTmplDownloader& w) { w.SetDevicePnpId(Unplugged); }),
        Kind<TApkDownloader>("app download", [](TApkDownloader& w) { w.SetDevicePnpId(Unplugged); }),
        Kind<TFirmwareUpdater>("firmware update", [](TFirmwareUpdater& w) { w.SetDevicePnpId(Unplugged); }),
        Kind<TUpdateWaiter>("update waiting",
                            [](TUpdateWaiter& w) {
                                w.SetDevicePnpId(Unplugged);
                                w.SetOldVersionCode(1);
                                w.SetNewVersionCode(2);
                            }),
        {"station discovery",
         [](QObject* owner, std::function<void()> reported) {
             auto* worker = new TTarvStationFinder(std::make_shared<stationtest::FakeStationNetwork>(), owner);
             worker->SetCallback([reported](auto&&...) { reported(); });
             return TMadeWorker{worker, nullptr};
         }},
    };
    testsupport::ExpectWorkersLetTheirFormsGo(kinds);
}

} // namespace
