// Screenshots of every page and state of the backup wizard, taken along a
// real backup and a refused restore of the tablet-app stand-in.

#include "ui/backup/UnitBackupForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"

#include "padlink/UnitTarvStationPad.h"
#include "standins/TabletAppSimulator.h"

#include "FakeStationNetwork.h"
#include "StationTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using M = TBackupForm::TMainMode;
using standins::TabletAppSimulator;
using stationtest::FolderStation;

class BackupScreenshotTest : public ::testing::Test {
protected:
    BackupScreenshotTest() : FNetRegistration(FNet) {
        FNet->Ifaces = {{"eth0", "192.168.77.9", "255.255.255.0"}};
        FNet->Servers.Names = {FolderStation::StationName(), QStringLiteral("VRNT2-OFFICE")};
        FNet->Names[FolderStation::StationName()] = {"10.20.30.40"};
        FNet->Names["VRNT2-OFFICE"] = {"10.20.30.41"};
        FNet->Answering = {"10.20.30.40", "10.20.30.41"};
    }
    ~BackupScreenshotTest() override {
        uitest::CloseAllDialogs();
        // The sleep hook calls into FApp, so it is cleared here, before the fixture's members are
        // destroyed.
        TTarvStationPad::SetSleepProcForTesting({});
    }

    std::unique_ptr<TBackupForm> Open(int32_t versionCode) {
        auto form = std::make_unique<TBackupForm>();
        form->SetDevicePnpId(FApp.PnpId());
        form->SetIsPad3(true);
        form->SetPadVersionCode(versionCode);
        form->SetPadSerial(QStringLiteral("PAD-現場01"));
        form->show();
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
        return form;
    }
    static void Shot(TBackupForm& form, const QString& name) {
        uitest::ProcessEvents();
        uitest::SaveScreenshot(&form, "backup/" + name);
    }
    void SelectStation(TBackupForm& form) {
        auto* page = qobject_cast<TSelectStationFrame*>(form.MainPage());
        // Two rows are expected because the constructor puts two server names on the fake network;
        // waiting for Loading to end as well keeps the list from changing under the picture.
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return page->LBStations->Rows()->rowCount() == 2 && !page->Loading(); }));
        page->SetStationName(FolderStation::StationName());
        page->LBStations->OnClick();
    }

    testsupport::IsolatedHome FHome;
    stationtest::LogCapture FLog;
    stationtest::FixedClock FClock{QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0))};
    // Must stay above FNetRegistration: members are built in declaration order, and the
    // registration is constructed from this pointer.
    std::shared_ptr<stationtest::FakeStationNetwork> FNet =
        std::make_shared<stationtest::FakeStationNetwork>();
    TRegisteredStationNetwork FNetRegistration;
    FolderStation FStation;
    TabletAppSimulator FApp;
};

TEST_F(BackupScreenshotTest, EveryPage) {
    FApp.Put("tarvisol/kouji/00000001/pic/0001/写真.jpg", "JPEGDATA");
    TTarvStationPad::SetSleepProcForTesting([this](unsigned) { FApp.Step(); });
    {
        // Version 999 is stored with this backup and is what makes the later restore under version
        // 120 end in mmFailed.
        auto form = Open(999);
        auto* actions = qobject_cast<TSelectActionFrame*>(form->MainPage());
        actions->LBAction->SelectRow(0);
        actions->LBAction->OnClick();
        Shot(*form, "01-SelectAction");
        uitest::Click(form->PBNext);
        SelectStation(*form);
        Shot(*form, "02-SelectStation");
        uitest::Click(form->PBNext);
        Shot(*form, "02b-ConfirmBackup");
        uitest::Click(ShownConfirmDialog()->PBConnect);
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->ProgressForm() != nullptr; }));
        Shot(*form, "04-Backup");
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmFinished; }, 240000));
        Shot(*form, "09-Finished");
    }
    // A backup of a newer app is refused by this one, with the update offered.
    auto form = Open(120);
    auto* actions = qobject_cast<TSelectActionFrame*>(form->MainPage());
    actions->LBAction->SelectRow(1);
    actions->LBAction->OnClick();
    uitest::Click(form->PBNext);
    SelectStation(*form);
    uitest::Click(form->PBNext);
    auto* points = qobject_cast<TSelectRestoreDataFrame*>(form->MainPage());
    // The restore points come from a search that runs on after the page is shown, so row 0 exists
    // only once it has ended with a result.
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return !points->Searching() && !points->Points().empty(); }));
    points->LBRestoreDatas->SelectRow(0);
    points->LBRestoreDatas->OnClick();
    Shot(*form, "03-SelectData");
    uitest::Click(form->PBNext);
    Shot(*form, "03b-ConfirmRestore");
    uitest::Click(ShownConfirmDialog()->PBConnect);
    // The first answer leads to a second question; the event loop has to run before that dialog
    // can be pictured and answered.
    uitest::ProcessEvents();
    Shot(*form, "03c-ConfirmRestoreAgain");
    uitest::Click(ShownConfirmDialog()->PBConnect);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->ProgressForm() != nullptr; }));
    Shot(*form, "05-Restore");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmFailed; }, 240000));
    Shot(*form, "08-Failed");
    // From here the modes are set by hand, since neither walk ends in them. mmDeviceError also
    // brings up the disconnect dialog, which is why the test ends by closing it.
    form->SetMode(M::mmAborted);
    Shot(*form, "07-Aborted");
    form->SetMode(M::mmDeviceError);
    Shot(*form, "06-DeviceError");
    CloseDisConnectForm();
}

} // namespace
