#include "padlink/UnitApkDownloader.h"
#include "padlink/UnitBackupThread.h"
#include "padlink/UnitFirmwareUpdater.h"
#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"
#include "padlink/UnitRestoreThread.h"
#include "padlink/UnitTarvStationDataFinder.h"
#include "padlink/UnitTarvStationFinder.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTmplDownloader.h"
#include "padlink/UnitUpdateWaiter.h"
#include "padlink/UnitWPDFileImporter.h"
#include "padlink/UnitWPDFileImporter2.h"

#include "FakeStationNetwork.h"
#include "StationTestSupport.h"
#include "TestSupport.h"
#include "WorkerChecks.h"
#include "standins/TabletAppSimulator.h"

#include <gtest/gtest.h>

namespace {

using testsupport::CallbackKind;
using testsupport::TMadeWorker;
using testsupport::TWorkerKind;

// No tablet answers to this id: every run reports its start and fails.
const QString Unplugged = QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#unplugged");

// Every worker of the tablet link, the station backup and the updates lets the
// form that started it go in the middle of its run, and tells afterwards that
// it was asked to stop.
TEST(PadlinkWorkers, LetTheirFormsGoAndKeepTheirCancelFlag) {
    testsupport::IsolatedHome home;
    const std::vector<TWorkerKind> kinds = {
        CallbackKind<TKoujiNameGetter>("kouji list, second generation",
                               [](TKoujiNameGetter& w) { w.SetDevicePnpId(Unplugged); }),
        CallbackKind<TKoujiNameGetter2>("kouji list, third generation",
                                [](TKoujiNameGetter2& w) { w.SetDevicePnpId(Unplugged); }),
        CallbackKind<TWPDFileImporter>("photo import, second generation",
                               [](TWPDFileImporter& w) {
                                   w.SetDevicePnpId(Unplugged);
                                   w.SetRootFolderName(QStringLiteral("TarvCamera"));
                                   w.SetKoujiName(QStringLiteral("県道工事"));
                               }),
        CallbackKind<TWPDFileImporter2>("photo import, third generation",
                                [](TWPDFileImporter2& w) {
                                    w.SetDevicePnpId(Unplugged);
                                    w.SetKoujiId(42);
                                    w.SetKoujiName(QStringLiteral("県道工事"));
                                }),
        CallbackKind<TBackupThread>("backup to a station",
                            [](TBackupThread& w) {
                                w.SetDevicePnpId(Unplugged);
                                w.SetDeviceSerial(QStringLiteral("PAD0001"));
                                w.SetStationName(QStringLiteral("STATION"));
                            }),
        CallbackKind<TRestoreThread>("restore from a station",
                             [](TRestoreThread& w) {
                                 w.SetDevicePnpId(Unplugged);
                                 w.SetDeviceSerial(QStringLiteral("PAD0001"));
                                 w.SetStationName(QStringLiteral("STATION"));
                             }),
        CallbackKind<TTarvStationDataFinder>("restore points of a station",
                                     [](TTarvStationDataFinder& w) { w.SetStationName(QStringLiteral("STATION")); }),
        CallbackKind<TTmplDownloader>("template download", [](TTmplDownloader& w) { w.SetDevicePnpId(Unplugged); }),
        CallbackKind<TApkDownloader>("app download", [](TApkDownloader& w) { w.SetDevicePnpId(Unplugged); }),
        CallbackKind<TFirmwareUpdater>("firmware update", [](TFirmwareUpdater& w) { w.SetDevicePnpId(Unplugged); }),
        CallbackKind<TUpdateWaiter>("update waiting",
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

// A backup stopped while it copies says nothing more to its form, but its
// termination handler still tells the form that it ended, and it leaves no
// backup behind.
TEST(PadlinkWorkers, AStoppedBackupStillTellsItsEnd) {
    stationtest::FolderStation station;
    stationtest::FixedClock clock{QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0))};
    standins::TabletAppSimulator app;
    for (int i = 0; i < 5; ++i)
        app.Put(QStringLiteral("tarvisol/kouji/00000001/pic/0001/%1.jpg").arg(i), "JPEGDATA");
    TTarvStationPad::SetSleepProcForTesting([&app](unsigned) { app.Step(); });

    using TType = TBackupThread::TCallbackType;
    using TState = TBackupThread::TBackupState;
    std::vector<TState> reports;
    bool stopped = false;
    int reportsAfterStop = 0;
    bool ended = false;
    TBackupThread thread;
    thread.SetDevicePnpId(app.PnpId());
    thread.SetDeviceSerial(QStringLiteral("TEST0001"));
    thread.SetDeviceModel(QStringLiteral("KYT34"));
    thread.SetIsPad3(true);
    thread.SetStationName(stationtest::FolderStation::StationName());
    thread.SetCallback([&](TBackupThread* sender, TType, TState state, int32_t) {
        if (stopped) {
            ++reportsAfterStop;
            return;
        }
        reports.push_back(state);
        if (state == TState::bsTrancefer) {
            stopped = true;
            sender->Terminate();
        }
    });
    thread.SetOnTerminate([&](TThread* sender) {
        EXPECT_EQ(sender, &thread);
        ended = true;
    });
    ASSERT_TRUE(testsupport::RunToEnd(thread));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return ended; }));
    TTarvStationPad::SetSleepProcForTesting({});

    EXPECT_TRUE(stopped);
    EXPECT_EQ(reportsAfterStop, 0);
    EXPECT_TRUE(thread.Terminated());
    EXPECT_FALSE(QDir(station.Local(QStringLiteral("4.x/20240131120000_TEST0001"))).exists());
}

} // namespace
