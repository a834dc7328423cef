// The backup wizard as a user walks it: backup and restore of the tablet-app
// stand-in through the station search against the local-folder station and a
// real Samba share, a close while a restore runs, a station that goes away in
// the middle of a backup, and the rules behind Back, Next, the serial and the
// messages.

#include "ui/backup/UnitBackupForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitSkinResources.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "padlink/UnitBackupThread.h"
#include "padlink/UnitRestoreThread.h"
#include "padlink/UnitTarvStationDataFinder.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/FolderStationFileSystem.h"
#include "standins/TabletAppSimulator.h"

#include "FakeStationNetwork.h"
#include "StationRestoreSupport.h"
#include "StationSambaSupport.h"
#include "StationTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WorkerHold.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using stationtest::FolderStation;
using stationtest::TabletFiles;
using namespace BackupWizard;
using M = TMainMode;

const QDateTime Noon(QDate(2024, 1, 31), QTime(12, 0, 0));
// Upper bound for a whole transfer, four minutes; a wait returns as soon as its condition holds,
// so a good run does not take this long.
constexpr int WorkLimitMs = 240000;

// The serial DEV0001 shows up in folder names whenever the app's own serial is not used. The
// second generation gets the model that UseSerialFor treats as not reporting its own, so its
// backups carry DEV0001 even when the form was given PAD0001.
TabletDescription Tablet(TabletGeneration generation) {
    TabletDescription d;
    d.Generation = generation;
    d.Serial = QStringLiteral("DEV0001");
    if (generation == TabletGeneration::Second)
        d.Model = QStringLiteral("TAB-A03-BR3");
    return d;
}

// The app's data without the hand-shake folder, which claims change.
TabletFiles AppData(const TabletAppSimulator& app) {
    if (app.Generation() == TabletGeneration::Third) {
        TabletFiles files = stationtest::Snapshot(app, "tarvisol");
        // erase returns the iterator after the removed entry, so the loop steps forward by hand
        // only for entries it keeps.
        for (auto it = files.begin(); it != files.end();)
            it = it.key().startsWith("connect/") ? files.erase(it) : std::next(it);
        return files;
    }
    TabletFiles files;
    // Snapshot keys are relative to the folder asked for. The folder is put in front again so that
    // equal names in the two folders stay apart, as in DCIM/TarvCamera/現場/a.jpg.
    for (const QString& folder : {QStringLiteral("DCIM"), QStringLiteral("TarvisolPad/Sketchvale")})
        for (const auto& [path, bytes] : stationtest::Snapshot(app, folder).toStdMap())
            files.insert(folder + "/" + path, bytes);
    return files;
}

// The app takes in the result of the last job with the PC's claim: the next
// job may claim the tablet at once, long before that claim would run out.
void Settle(TabletAppSimulator& app, testsupport::FixedClock& clock) {
    // The steps come before the clock moves, so the app deals with the finished job at the time
    // the job left behind.
    for (int i = 0; i < 3; ++i)
        app.Step();
    clock.Advance(1);
}

// Drives the wizard through the controls' own slots, the app answering at
// every wait of the work threads.
class BackupWizardTest : public ::testing::Test {
protected:
    BackupWizardTest() : FNetRegistration(FNet) {}
    ~BackupWizardTest() override {
        // The log is printed only for a failed test, and here, while FLog still exists.
        if (HasFailure())
            std::cerr << FLog.Text().toStdString() << std::endl;
        uitest::CloseAllDialogs();
        // The hook refers to an app that is local to a test body, so it must not be left in place
        // for the next test.
        TTarvStationPad::SetSleepProcForTesting({});
    }

    // The station search finds this station at this address.
    void Offer(const QString& station, const QString& address) {
        // Replaces the whole network rather than adding to it: after this call one server name
        // exists, it resolves both ways, and its address is the only one that answers.
        FNet->Ifaces = {{"eth0", "192.168.77.9", "255.255.255.0"}};
        FNet->Servers.Names = {station};
        FNet->Names[station] = {address};
        FNet->Addresses[address] = station;
        FNet->Answering = {address};
    }

    // The sleep hook is set before the form exists, so the app already answers when the first work
    // thread waits. It is global: each call replaces the last one, and the app must outlive the
    // form. The wait is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<TBackupForm> Open(TabletAppSimulator& app, const QString& padSerial = QString()) {
        TTarvStationPad::SetSleepProcForTesting([&app](unsigned) { app.Step(); });
        auto form = std::make_unique<TBackupForm>();
        form->SetDevicePnpId(app.PnpId());
        form->SetIsPad3(app.Generation() == TabletGeneration::Third);
        form->SetPadVersionText(QStringLiteral("1.2.0"));
        form->SetPadVersionCode(120);
        form->SetPadSerial(padSerial);
        form->show();
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
        return form;
    }

    // Row 0 is the backup and row 1 the restore. SelectRow is followed by the list's own click
    // slot, as a user's click would do both. A failed ASSERT in this or another helper leaves only
    // the helper; the calling test goes on.
    static void PickAction(TBackupForm& form, TBackupActionType action) {
        auto* page = qobject_cast<TSelectActionFrame*>(form.MainPage());
        ASSERT_NE(page, nullptr);
        page->LBAction->SelectRow(action == TBackupActionType::batBackup ? 0 : 1);
        page->LBAction->OnClick();
    }
    static void PickStation(TBackupForm& form, const QString& station) {
        auto* page = qobject_cast<TSelectStationFrame*>(form.MainPage());
        ASSERT_NE(page, nullptr);
        // The row is looked up by name again after the wait, because its index is settled only
        // once the search has stopped loading.
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return page->LBStations->Rows()->FindName(station) >= 0 && !page->Loading(); }));
        page->LBStations->SelectRow(page->LBStations->Rows()->FindName(station));
        page->LBStations->OnClick();
    }
    // Takes row 0 as the newest point. The tests here make one backup per generation folder before
    // restoring, so that row is the backup just made.
    static void PickNewestPoint(TBackupForm& form) {
        auto* page = qobject_cast<TSelectRestoreDataFrame*>(form.MainPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(
            testsupport::ProcessEventsUntil([&] { return !page->Searching() && !page->Points().empty(); }));
        page->LBRestoreDatas->SelectRow(0);
        page->LBRestoreDatas->OnClick();
    }
    static void Next(TBackupForm& form) {
        // A click on a disabled button does nothing in Qt, so without this check a wrong button
        // state would show up only later, as a wrong page.
        ASSERT_TRUE(form.BtnNextEnabled());
        uitest::Click(form.PBNext);
    }
    static void Back(TBackupForm& form) {
        ASSERT_TRUE(form.BtnBackEnabled());
        uitest::Click(form.PBBack);
    }
    // Answers the message that is up and gives its text.
    static QString Answer(bool yes) {
        // With no dialog up, a marker text is returned instead of following a null pointer, so a
        // comparison with the expected message fails readably.
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        if (!dialog)
            return QStringLiteral("<no message>");
        // The text is read before the click, since the answer closes the dialog. The events run
        // afterwards let a follow-up question appear, so a second Answer call finds it.
        const QString text = dialog->Title();
        uitest::Click(yes ? dialog->PBConnect : dialog->PBClose);
        uitest::ProcessEvents();
        return text;
    }
    static bool WaitForEnd(TBackupForm& form) {
        // Both conditions are needed: the thread must have stopped, and the form must have left
        // the transfer mode for its result page. Which result it was is left to the caller to
        // check.
        return testsupport::ProcessEventsUntil(
            [&] { return !form.Working() && form.Mode() != M::mmBackup && form.Mode() != M::mmRestore; },
            WorkLimitMs);
    }

    // A backup walked from the first page to the result page.
    void WalkBackup(TBackupForm& form, const QString& station) {
        PickAction(form, TBackupActionType::batBackup);
        Next(form);
        ASSERT_EQ(form.Mode(), M::mmSelectStation);
        PickStation(form, station);
        Next(form);
        EXPECT_EQ(Answer(true), BackupConfirmText(station));
        ASSERT_TRUE(WaitForEnd(form));
    }
    // Stops with the first of the two restore questions still open. The caller gives both answers,
    // so that it can change the app's behaviour between them.
    void WalkRestoreToQuestion(TBackupForm& form, const QString& station) {
        PickAction(form, TBackupActionType::batRestore);
        Next(form);
        PickStation(form, station);
        Next(form);
        ASSERT_EQ(form.Mode(), M::mmSelectData);
        PickNewestPoint(form);
        Next(form);
    }

    testsupport::IsolatedHome FHome;
    stationtest::LogCapture FLog;
    stationtest::FixedClock FClock{Noon};
    std::shared_ptr<stationtest::FakeStationNetwork> FNet =
        std::make_shared<stationtest::FakeStationNetwork>();
    TRegisteredStationNetwork FNetRegistration;
};

// Joins a faked search result with real files: the network offers the station's name and address,
// while what is written lands in a local folder the tests can look into.
class FolderStationWizardTest : public BackupWizardTest {
protected:
    FolderStationWizardTest() { Offer(FolderStation::StationName(), QStringLiteral("10.20.30.40")); }
    QStringList Backups(const QString& generation) const {
        // A generation folder that does not exist gives an empty list, so a station without
        // backups needs no special case.
        return QDir(FStation.Local(generation)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    FolderStation FStation;
};

// The chosen serial becomes part of a folder name on the station, as in 20240131120000_PAD1. That
// is why a value with path parts falls back to the device's serial instead of being cleaned up.
TEST(BackupWizardRulesTest, SerialOfTheBackupFolders) {
    struct Case {
        QString Model, DeviceSerial, PadSerial, Expected;
    };
    const std::vector<Case> cases = {
        {"kyt34", "DEV1", "PAD1", "PAD1"},       // models compare without regard to case
        {"NS800-G1", "DEV1", "PAD1", "PAD1"},    //
        {"TAB-A03-BR3", "DEV1", "PAD1", "DEV1"}, // a model that does not report its own
        {"KYT34", "DEV1", "", "DEV1"},           // the app reported none
        {"KYT34", "DEV1", "../../x", "DEV1"},    // not a plain name: never into a station path
        {"KYT34", "DEV1", "a\\b", "DEV1"},       //
        {"KYT34", "DEV1", "..", "DEV1"},         //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Model + "/" + c.PadSerial).toStdString());
        EXPECT_EQ(UseSerialFor(c.Model, c.DeviceSerial, c.PadSerial), c.Expected);
    }
}

// Pins the wizard's moves without opening a window. A move is a step plus a target mode; Close and
// Stay have no target and carry mmNone.
TEST(BackupWizardRulesTest, BackAndNext) {
    using S = TStep;
    const auto backup = TBackupActionType::batBackup;
    const auto restore = TBackupActionType::batRestore;
    const auto none = TBackupActionType::batNone;
    EXPECT_EQ(BackMove(M::mmSelectAction), (TMove{S::Close, M::mmNone}));
    EXPECT_EQ(BackMove(M::mmSelectStation), (TMove{S::Go, M::mmSelectAction}));
    EXPECT_EQ(BackMove(M::mmSelectData), (TMove{S::Go, M::mmSelectStation}));
    // A running transfer can be left neither by Back nor, as checked further down, by Next.
    EXPECT_EQ(BackMove(M::mmBackup), (TMove{S::Stay, M::mmNone}));
    EXPECT_EQ(BackMove(M::mmRestore), (TMove{S::Stay, M::mmNone}));
    for (M mode : {M::mmDeviceError, M::mmAborted, M::mmFailed, M::mmFinished})
        EXPECT_EQ(BackMove(mode).Step, S::Close);
    EXPECT_EQ(NextMove(M::mmSelectAction, backup, ""), (TMove{S::Go, M::mmSelectStation}));
    EXPECT_EQ(NextMove(M::mmSelectStation, backup, ""), (TMove{S::AskBackup, M::mmBackup}));
    EXPECT_EQ(NextMove(M::mmSelectStation, restore, ""), (TMove{S::Go, M::mmSelectData}));
    // With no action chosen there is nothing to do at a station, so the wizard returns to the
    // action page.
    EXPECT_EQ(NextMove(M::mmSelectStation, none, ""), (TMove{S::Go, M::mmSelectAction}));
    // After C++ escaping the folder reads \\h\s\4.x\x. Any chosen folder leads to the question,
    // while the empty one in the next check leads back to the action page.
    EXPECT_EQ(NextMove(M::mmSelectData, restore, "\\\\h\\s\\4.x\\x"), (TMove{S::AskRestore, M::mmRestore}));
    EXPECT_EQ(NextMove(M::mmSelectData, restore, ""), (TMove{S::Go, M::mmSelectAction}));
    EXPECT_EQ(NextMove(M::mmBackup, backup, "").Step, S::Stay);
    for (M mode : {M::mmAborted, M::mmFailed, M::mmFinished})
        EXPECT_EQ(NextMove(mode, backup, "").Step, S::Close);
    // Next is on at entry only where the table says so.
    EXPECT_EQ(ModeRow(M::mmSelectAction).Next, TNextRule::WhenActionChosen);
    EXPECT_EQ(ModeRow(M::mmFinished).Next, TNextRule::On);
    EXPECT_FALSE(ModeRow(M::mmFinished).Back);
    EXPECT_TRUE(ModeRow(M::mmFailed).Alert);
}

TEST(BackupWizardRulesTest, Messages) {
    using BE = TBackupThread::TBackupErrorType;
    using RE = TRestoreThread::TRestoreErrorType;
    // This error type has no sentence of its own, so the message is just the blank line and the
    // detail in brackets; the next case shows a sentence in front.
    EXPECT_EQ(BackupFailureMessage(BE::betAnother, "boom"), "\r\n\r\n(boom)");
    EXPECT_EQ(BackupFailureMessage(BE::betDiskSizeError, "full"),
              QStringLiteral("Tarvisolドライブの空容量が不足しています。\r\n\r\n(full)"));
    // Starts as true so that the first call has to clear it. The three calls expect false, true,
    // false, which shows that the flag is written every time and not only set for newer data.
    bool update = true;
    EXPECT_TRUE(
        RestoreFailureMessage(RE::retNoFiles, "x", update).startsWith(QStringLiteral("選択したデータには")));
    EXPECT_FALSE(update);
    EXPECT_TRUE(RestoreFailureMessage(RE::retNewVersionData, "x", update).contains(QStringLiteral("最新版")));
    EXPECT_TRUE(update);
    EXPECT_TRUE(RestoreFailureMessage(RE::retAnother, "why", update).endsWith(QStringLiteral("\r\n\r\nwhy")));
    EXPECT_FALSE(update);
    // The messages show only the last part of this path, 20240131120000_PAD1, without the
    // station's address or share.
    const QString dir = QStringLiteral("\\\\10.20.30.40\\Tarv_And\\4.x\\20240131120000_PAD1");
    EXPECT_EQ(RestoreConfirmText(true, dir),
              QStringLiteral("TarvisolPadにデータを復元します。\r\n20240131120000_PAD1\r\nよろしいですか？"));
    // The flag false selects the longer wording, which puts a label in front of the folder name.
    EXPECT_EQ(
        RestoreConfirmText(false, dir),
        QStringLiteral(
            "TarvisolPadにデータを復元します。\r\n復元データ : 20240131120000_PAD1\r\nよろしいですか？"));
    EXPECT_EQ(RestoreFinishedText(dir),
              QStringLiteral("TarvisolPadにデータを復元しました。\r\n(20240131120000_PAD1)"));
    EXPECT_EQ(BackupFinishedText("VRNT1-A", EncodeDateTime(2024, 1, 31, 12, 0, 5), "PAD1"),
              QStringLiteral(
                  "Tarvisolドライブ（VRNT1-A）に\r\n2024/01/31 12:00:05 (PAD1)を\r\nバックアップしました。"));
}

TEST_F(FolderStationWizardTest, BackupThenRestoreOnEachGeneration) {
    // Both rounds share one station and one clock but use a new tablet each. The backups go to
    // separate folders, 4.x and 2.x, so each round expects to find exactly one.
    for (TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        SCOPED_TRACE(generation == TabletGeneration::Third ? "third" : "second");
        const bool pad3 = generation == TabletGeneration::Third;
        TabletAppSimulator app(Tablet(generation));
        if (pad3)
            app.Put("tarvisol/kouji/00000001/pic/0001/写真.jpg", "JPEGDATA");
        else
            app.Put("DCIM/TarvCamera/現場/a.jpg", "JPEGDATA");
        const TabletFiles before = AppData(app);
        // Read before the walk and expected unchanged in the folder name, which works because the
        // clock stands still during the backup.
        const TDateTime stamp = Now();
        {
            auto form = Open(app, QStringLiteral("PAD0001"));
            WalkBackup(*form, FolderStation::StationName());
            ASSERT_EQ(form->Mode(), M::mmFinished) << form->ErrorMessage().toStdString();
            // A model that reports its own serial takes the app's serial; the other the device's.
            const QString serial = pad3 ? QStringLiteral("PAD0001") : QStringLiteral("DEV0001");
            const QStringList backups = Backups(pad3 ? "4.x" : "2.x");
            // In the format, nn stands for minutes, since mm is the month. The first round at noon
            // gives 20240131120000_PAD0001.
            ASSERT_EQ(backups, QStringList{FormatDateTime(u"yyyymmddhhnnss", stamp) + "_" + serial});
            // The folder alone does not show that the backup ran to its end, so the file named
            // complete is looked for as well.
            EXPECT_TRUE(QFile::exists(FStation.Local((pad3 ? "4.x/" : "2.x/") + backups[0] + "/complete")));
            auto* result = qobject_cast<TBackupFinishedFrame*>(form->MainPage());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->Text(),
                      DisplayText(BackupFinishedText(FolderStation::StationName(), stamp, serial)));
            EXPECT_FALSE(form->BtnBackEnabled());
            Next(*form);
            EXPECT_FALSE(form->isVisible());
        }
        Settle(app, FClock);
        if (pad3)
            app.Put("tarvisol/kouji/00000001/pic/0001/写真.jpg", "CHANGED");
        else
            app.Put("DCIM/TarvCamera/現場/a.jpg", "CHANGED");
        // Guards the test itself: had the change not reached the app, the comparison after the
        // restore would hold even if nothing was restored.
        ASSERT_NE(AppData(app), before);
        {
            auto form = Open(app);
            // The action page remembers nothing between runs; Back from the
            // station page keeps the chosen action.
            PickAction(*form, TBackupActionType::batRestore);
            Next(*form);
            Back(*form);
            ASSERT_EQ(form->Mode(), M::mmSelectAction);
            EXPECT_EQ(qobject_cast<TSelectActionFrame*>(form->MainPage())->BackupActionType(),
                      TBackupActionType::batRestore);
            EXPECT_TRUE(form->BtnNextEnabled());
            Next(*form);
            PickStation(*form, FolderStation::StationName());
            Next(*form);
            PickNewestPoint(*form);
            Next(*form);
            // The restore asks twice, first naming the data and then with a warning; it starts
            // only after the second yes.
            EXPECT_EQ(Answer(true), RestoreConfirmText(pad3, form->RestoreDirectory()));
            EXPECT_EQ(Answer(true), RestoreWarningText);
            ASSERT_TRUE(WaitForEnd(*form));
            ASSERT_EQ(form->Mode(), M::mmFinished) << form->ErrorMessage().toStdString();
            auto* result = qobject_cast<TBackupFinishedFrame*>(form->MainPage());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->Text(), DisplayText(RestoreFinishedText(form->RestoreDirectory())));
            uitest::SaveScreenshot(form.get(),
                                   QStringLiteral("backup/10-RestoreFinished-%1").arg(pad3 ? 3 : 2));
            // Compares paths and contents of the whole snapshot, so a missing, extra or altered
            // file fails, not just the photo changed above.
            EXPECT_EQ(AppData(app), before);
        }
    }
}

TEST_F(FolderStationWizardTest, AnsweringNoStartsNothing) {
    TabletAppSimulator app(Tablet(TabletGeneration::Third));
    auto form = Open(app);
    PickAction(*form, TBackupActionType::batBackup);
    Next(*form);
    PickStation(*form, FolderStation::StationName());
    Next(*form);
    // The question is turned down, so the wizard must stay on the station page with no thread
    // running and no backup folder made.
    Answer(false);
    EXPECT_EQ(form->Mode(), M::mmSelectStation);
    EXPECT_FALSE(form->Working());
    EXPECT_TRUE(Backups("4.x").isEmpty());
}

TEST_F(FolderStationWizardTest, ClosingDuringARestoreWaitsForItsEnd) {
    TabletAppSimulator app(Tablet(TabletGeneration::Third));
    // Twenty files of 20000 bytes, each filled with its own letter from a to t, so a file restored
    // under the wrong name would be noticed.
    for (int i = 0; i < 20; ++i)
        app.Put(QStringLiteral("tarvisol/kouji/00000001/pic/0001/%1.jpg").arg(i),
                QByteArray(20000, char('a' + i)));
    const TabletFiles before = AppData(app);
    {
        auto form = Open(app, QStringLiteral("PAD0001"));
        WalkBackup(*form, FolderStation::StationName());
        ASSERT_EQ(form->Mode(), M::mmFinished);
    }
    Settle(app, FClock);
    // Overwrites the same twenty names, so the final comparison can hold only if the restore
    // brought back every one.
    for (int i = 0; i < 20; ++i)
        app.Put(QStringLiteral("tarvisol/kouji/00000001/pic/0001/%1.jpg").arg(i), "CHANGED");
    auto form = Open(app);
    WalkRestoreToQuestion(*form, FolderStation::StationName());
    Answer(true);
    // The app holds the restore at its start until the close has come: the
    // close is put off, never cutting the restore off.
    app.Behaviour().Running = false;
    Answer(true);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->ProgressForm() != nullptr; }));
    ASSERT_TRUE(form->Working());
    // close returns false because the form refuses the close event. It remembers the wish instead,
    // and stays visible until the restore is over.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->CloseDeferred());
    EXPECT_TRUE(form->isVisible());
    app.Behaviour().Running = true;
    // Nothing closes the form here but the form itself, acting on the close it put off.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !form->isVisible(); }, WorkLimitMs));
    EXPECT_FALSE(form->Working());
    EXPECT_EQ(form->Mode(), M::mmFinished) << form->ErrorMessage().toStdString();
    EXPECT_EQ(AppData(app), before);
}

// A station that answers until the given number of files was opened for
// writing, then is gone.
class VanishingStation : public TFolderStationFileSystem {
public:
    VanishingStation(const QString& base, int writesBeforeGone)
        : TFolderStationFileSystem(base), FLeft(writesBeforeGone) {}
    std::unique_ptr<TStream> OpenFile(const QString& path, TStationOpenMode mode) override {
        // fetch_sub returns the value before the subtraction. With 3 allowed, the first three
        // opens see 3, 2 and 1 and pass; the fourth sees 0 and marks the station gone before the
        // base class tries to open the file. Opens for reading are not counted.
        if (mode != TStationOpenMode::Read && FLeft.fetch_sub(1) <= 0)
            SetGone(true);
        return TFolderStationFileSystem::OpenFile(path, mode);
    }

private:
    // Atomic because files are opened from work threads, and each open must be counted once.
    std::atomic<int> FLeft;
};

TEST_F(FolderStationWizardTest, AStationGoneMidBackupFails) {
    TabletAppSimulator app(Tablet(TabletGeneration::Third));
    for (int i = 0; i < 5; ++i)
        app.Put(QStringLiteral("tarvisol/kouji/00000001/pic/0001/%1.jpg").arg(i), "JPEGDATA");
    // Works on the same base folder as FStation, so the search and the first writes behave as
    // usual. Five photos need more than the three opens allowed, so the backup cannot finish.
    auto vanishing = std::make_shared<VanishingStation>(FStation.Fs().BaseFolder(), 3);
    TRegisteredStationFileSystem registration(vanishing);
    auto form = Open(app);
    WalkBackup(*form, FolderStation::StationName());
    ASSERT_EQ(form->Mode(), M::mmFailed);
    // Either text is right: it depends on which step is the first to meet the missing station.
    EXPECT_TRUE(
        form->ErrorMessage().startsWith(QStringLiteral("Tarvisolドライブへのデータの転送に失敗しました。")) ||
        form->ErrorMessage().startsWith(QStringLiteral("Tarvisolドライブに接続できません。")))
        << form->ErrorMessage().toStdString();
    EXPECT_TRUE(form->BtnBackEnabled());
    EXPECT_FALSE(form->Working());
    Back(*form);
    EXPECT_FALSE(form->isVisible());
}

// A close asked for while a transfer runs says the window closes at its end;
// a transfer that then fails shows its failure page, and the window stays for
// the user to read it (and, for a newer app's backup, to reach the update).
TEST_F(FolderStationWizardTest, ATransferClosedOnItsWayThatFailsShowsItsFailureAndStays) {
    // The restore first: the backup it needs must not meet the station the other case leaves locked.
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restore of a newer app's backup" : "backup to a station that goes away");
        TabletAppSimulator app(Tablet(TabletGeneration::Third));
        for (int i = 0; i < 5; ++i)
            app.Put(QStringLiteral("tarvisol/kouji/00000001/pic/0001/%1.jpg").arg(i), "JPEGDATA");
        // Declared before the form so that it is destroyed after it; the replaced file system
        // stays registered as long as the form may use it.
        std::unique_ptr<TRegisteredStationFileSystem> gone;
        if (restore) {
            auto form = Open(app);
            // Replaces the 120 set by Open, so the backup is marked as coming from a newer app
            // than the form opened later for the restore.
            form->SetPadVersionCode(999);
            WalkBackup(*form, FolderStation::StationName());
            ASSERT_EQ(form->Mode(), M::mmFinished);
            form.reset();
            Settle(app, FClock);
        } else {
            gone = std::make_unique<TRegisteredStationFileSystem>(
                std::make_shared<VanishingStation>(FStation.Fs().BaseFolder(), 3));
        }
        auto form = Open(app);
        // Stops the work thread before its first report, so the close below is sure to come during
        // the transfer, however fast the machine is.
        testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport,
                                           restore ? testsupport::ScopedWorkerHold::Of<TRestoreThread>()
                                                   : testsupport::ScopedWorkerHold::Of<TBackupThread>());
        if (restore) {
            WalkRestoreToQuestion(*form, FolderStation::StationName());
            Answer(true);
        } else {
            PickAction(*form, TBackupActionType::batBackup);
            Next(*form);
            PickStation(*form, FolderStation::StationName());
            Next(*form);
        }
        // The last answer in both cases: the only question of a backup, or the second one of a
        // restore. This is what starts the thread.
        Answer(true);
        ASSERT_TRUE(hold.WaitHeld());
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->CloseDeferred());
        bool notice = false;
        // Looks through the form's child dialogs for the notice by its text, since other message
        // dialogs may still exist as hidden children.
        for (TConfilmDialogForm* dialog : form->findChildren<TConfilmDialogForm*>())
            notice = notice || (dialog->isVisible() && dialog->Title() == TBaseForm::CloseAfterTransferText);
        EXPECT_TRUE(notice);
        hold.Release();
        ASSERT_TRUE(WaitForEnd(*form));
        // Gives a late close the chance to happen before the form is checked; without it, a window
        // that closes just after the failure would pass as one that stays.
        uitest::WaitForIdleMoments(3);
        EXPECT_EQ(form->Mode(), M::mmFailed);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->CloseDeferred());
        auto* page = qobject_cast<TAbortedFrame*>(form->MainPage());
        ASSERT_NE(page, nullptr);
        // The update button belongs to the refused newer data only; a lost station shows the same
        // page without it.
        EXPECT_EQ(page->PBUpdate->isVisible(), restore);
        Back(*form);
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(FolderStationWizardTest, ABackupOfANewerAppOffersTheUpdate) {
    TabletAppSimulator app(Tablet(TabletGeneration::Third));
    {
        auto form = Open(app);
        form->SetPadVersionCode(999);
        WalkBackup(*form, FolderStation::StationName());
        ASSERT_EQ(form->Mode(), M::mmFinished);
    }
    Settle(app, FClock);
    auto form = Open(app);
    WalkRestoreToQuestion(*form, FolderStation::StationName());
    Answer(true);
    Answer(true);
    ASSERT_TRUE(WaitForEnd(*form));
    ASSERT_EQ(form->Mode(), M::mmFailed);
    auto* page = qobject_cast<TAbortedFrame*>(form->MainPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->PBUpdate->isVisible());
    // The button both closes the wizard and leaves NeedUpdateCheck set, so whoever opened the form
    // can read the request afterwards.
    uitest::Click(page->PBUpdate);
    EXPECT_TRUE(form->NeedUpdateCheck());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FolderStationWizardTest, ALostTabletShowsTheDisconnectDialog) {
    auto form = std::make_unique<TBackupForm>();
    form->SetDevicePnpId(QStringLiteral("no-such-device"));
    form->show();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
    form->SetMode(M::mmDeviceError);
    ASSERT_NE(ShownDisConnectForm(), nullptr);
    // Confirming the disconnect dialog also closes the wizard behind it, as there is no tablet
    // left to work with.
    uitest::Click(ShownDisConnectForm()->PBConnect);
    uitest::ProcessEvents();
    EXPECT_FALSE(form->isVisible());
}

// Repeats the fake network and the cleanup of BackupWizardTest because its base class is the Samba
// fixture, which brings the server, the log and the clock setup for a real share.
class SambaWizardTest : public stationtest::SambaStationTest {
protected:
    SambaWizardTest() : FNetRegistration(FNet) {}
    ~SambaWizardTest() override {
        uitest::CloseAllDialogs();
        TTarvStationPad::SetSleepProcForTesting({});
    }
    std::shared_ptr<stationtest::FakeStationNetwork> FNet =
        std::make_shared<stationtest::FakeStationNetwork>();
    TRegisteredStationNetwork FNetRegistration;
};

TEST_F(SambaWizardTest, BackupAndRestoreThroughTheShare) {
    if (!FServer->Available())
        GTEST_SKIP() << "no Samba server";
    const QString station = QStringLiteral("VRNT2-SAMBA");
    Use(*FServer, station);
    FNet->Ifaces = {{"eth0", "192.168.77.9", "255.255.255.0"}};
    FNet->Servers.Names = {station};
    // The name resolves to the host the Samba server really listens on, so only the search is
    // faked and the files go over the network protocol.
    FNet->Names[station] = {testsupport::SambaServer::Host()};
    FNet->Answering = {testsupport::SambaServer::Host()};
    TabletAppSimulator app(Tablet(TabletGeneration::Third));
    app.Put("tarvisol/kouji/00000001/pic/0001/写真 1.jpg", "JPEGDATA");
    const TabletFiles before = AppData(app);
    TTarvStationPad::SetSleepProcForTesting([&app](unsigned) { app.Step(); });
    // One walk for both actions, with a new form each time. No pad serial is set, so the device's
    // DEV0001 is used for the backup folder.
    auto walk = [&](TBackupActionType action) {
        auto form = std::make_unique<TBackupForm>();
        form->SetDevicePnpId(app.PnpId());
        form->SetIsPad3(true);
        form->SetPadVersionCode(120);
        form->show();
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
        auto* actions = qobject_cast<TSelectActionFrame*>(form->MainPage());
        actions->LBAction->SelectRow(action == TBackupActionType::batBackup ? 0 : 1);
        actions->LBAction->OnClick();
        uitest::Click(form->PBNext);
        auto* stations = qobject_cast<TSelectStationFrame*>(form->MainPage());
        EXPECT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return stations->LBStations->Rows()->FindName(station) >= 0; }));
        stations->SetStationName(station);
        stations->LBStations->OnClick();
        uitest::Click(form->PBNext);
        // A restore has one more page and one more question than a backup. The first question is
        // answered inside this branch, so the click after it gives the last answer for both
        // actions.
        if (action == TBackupActionType::batRestore) {
            auto* points = qobject_cast<TSelectRestoreDataFrame*>(form->MainPage());
            EXPECT_TRUE(testsupport::ProcessEventsUntil(
                [&] { return !points->Searching() && !points->Points().empty(); }));
            points->LBRestoreDatas->SelectRow(0);
            points->LBRestoreDatas->OnClick();
            uitest::Click(form->PBNext);
            uitest::Click(ShownConfirmDialog()->PBConnect);
            uitest::ProcessEvents();
        }
        uitest::Click(ShownConfirmDialog()->PBConnect);
        EXPECT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return !form->Working() && form->Mode() != M::mmBackup && form->Mode() != M::mmRestore; },
            WorkLimitMs));
        EXPECT_EQ(form->Mode(), M::mmFinished) << form->ErrorMessage().toStdString();
    };
    walk(TBackupActionType::batBackup);
    // Looks straight into the shared folder on disk, past the Samba client. The name is the fixed
    // noon time plus the device serial.
    EXPECT_TRUE(QFile::exists(FServer->ShareFolder() + "/4.x/20240131120000_DEV0001/complete"));
    Settle(app, FClock);
    app.Put("tarvisol/kouji/00000001/pic/0001/写真 1.jpg", "CHANGED");
    walk(TBackupActionType::batRestore);
    EXPECT_EQ(AppData(app), before);
}

} // namespace
