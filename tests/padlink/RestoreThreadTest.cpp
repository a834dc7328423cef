// Restores of backups made by the backup onto tablet-app stand-ins, from the
// local-folder station: both generations compared file by file, every way a
// manifest or the station is refused before the tablet changes, and every way
// a running restore ends (cancel, the share gone, sends and renames the tablet
// refuses) leaving the tablet as it was.

#include "padlink/UnitRestoreThread.h"

#include "padlink/UnitBackupThread.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/CompleteXml.h"
#include "platform/FolderDevice.h"
#include "standins/TabletAppSimulator.h"

#include "StationBackupSupport.h"
#include "StationRestoreSupport.h"
#include "StationTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace {

using stationtest::FolderStation;
using stationtest::Md5Hex;
using stationtest::RestoreReport;
using stationtest::RestoreRequest;
using stationtest::RestoreResult;
using stationtest::Snapshot;
using stationtest::Tablet;
using stationtest::TabletFiles;
using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;
using TErr = TRestoreThread::TRestoreErrorType;
using TState = TRestoreThread::TRestoreState;
using TType = TRestoreThread::TCallbackType;

// FClock holds the time here for the whole fixture, so a date in a station file is read against
// noon of 31 January 2024. The lock of another PC further down is dated 12:10 on that day.
const QDateTime Noon(QDate(2024, 1, 31), QTime(12, 0, 0));

// Keeps the order of the events, so comparing with a list checks their sequence and their number
// as well as their names.
QStringList Names(const std::vector<standins::TabletEvent>& events) {
    QStringList names;
    for (const auto& event : events)
        names << event.Name;
    return names;
}

// A snapshot without the hand-shake folder, which the claim and its result change.
TabletFiles DataFiles(const TabletAppSimulator& app) {
    // Keys are relative to tarvisol, so the hand-shake files begin with "connect/". erase already
    // returns the next entry, so the loop steps forward itself just when it keeps one.
    TabletFiles files = Snapshot(app, "tarvisol");
    for (auto it = files.begin(); it != files.end();)
        it = it.key().startsWith("connect/") ? files.erase(it) : std::next(it);
    return files;
}

// The app's data: the third generation's folder without the hand-shake, or
// the second generation's camera and drawing-editor folders.
TabletFiles AppData(const TabletAppSimulator& app) {
    // The two generations give different keys: relative to tarvisol here, and from the tablet's
    // root below. Only snapshots of the same generation can be compared.
    if (app.Generation() == TabletGeneration::Third)
        return DataFiles(app);
    TabletFiles files;
    for (const QString& folder : {QStringLiteral("DCIM"), QStringLiteral("TarvisolPad/Sketchvale")})
        for (const auto& [path, bytes] : Snapshot(app, folder).toStdMap())
            files.insert(folder + "/" + path, bytes);
    return files;
}

// A file list of that many entries.
QByteArray ManyFiles(int64_t count) {
    // The last entry goes in without a comma, so the list stays valid JSON: a count of 3 gives two
    // entries with a comma and one without. The count must be at least 1, since one entry is
    // written in any case. The entries share one path, so a limit tested with this list has to
    // count entries and not distinct places.
    const QByteArray entry = R"({"path":"tarvisol/f.jpg","size":1})";
    return "[" + (entry + ",").repeated(qsizetype(count - 1)) + entry + "]";
}

// Each test gets its own home folder, a station kept in a local folder, and a fixed clock. The
// usual course is to make a backup with MakeBackup, spoil or keep it, run it onto a second
// simulator, and compare that tablet with a snapshot taken before.
class RestoreThreadTest : public ::testing::Test {
protected:
    // The tablet a backup is made of: third generation with a few koujis.
    static void FillPad3(TabletAppSimulator& app) {
        // These six files set the numbers other tests rest on: the progress steps of
        // ThirdGeneration, and the single entry of size 6 (c.jpg) that
        // RefusedBeforeTheTabletChanges edits. The tab in "a\tb.jpg" makes the name one that the
        // station stores in coded form.
        app.Put("tarvisol/koujidata.json", R"({"kouji":[{"id":1}]})");
        app.Put("tarvisol/device/deviceInfo", R"({"model":"SOURCE"})");
        app.Put("tarvisol/kouji/00000001/pic/0001/a\tb.jpg", "JPEG-TAB");
        app.Put("tarvisol/kouji/00000001/pic/0001/c.jpg", "JPEG-C");
        app.Put("tarvisol/kouji/00000001/pdf/plan.pdf", "%PDF-1.4 plan");
        app.Put("tarvisol/kouji/00000002/pic/0001/d.jpg", QByteArray(70000, 'd'));
    }
    // Covers both folders of the second generation. The deviceInfo differs from the one a target
    // is given, so a test can tell whose file is left after the restore.
    static void FillPad2(TabletAppSimulator& app) {
        app.Put("DCIM/TarvCamera/deviceInfo", "DEVICE-OF-THE-SOURCE");
        app.Put("DCIM/TarvCamera/K1/P1/a.jpg", "JPEG-A");
        app.Put("DCIM/TarvCamera/K1/P1/b.jpg", "JPEG-B");
        app.Put("DCIM/TarvCamera/K2/data.kd", "KD");
        app.Put("TarvisolPad/Sketchvale/s1/drawing.json", "{}");
    }

    // A backup of a tablet made by the backup; its folder on the share.
    QString MakeBackup(TabletGeneration generation, const QString& serial,
                       const std::function<void(TabletAppSimulator&)>& fill) {
        // The source tablet lives only inside this call; what remains is the backup on FStation. A
        // test that needs the source's files for comparison fills another simulator with the same
        // function.
        TabletAppSimulator source(Tablet(generation, serial));
        fill(source);
        stationtest::BackupRequest request;
        request.Station = FolderStation::StationName();
        request.Serial = serial;
        const stationtest::BackupResult backup = RunBackup(source, request);
        // A failed backup is reported here but does not stop the test, since ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(backup.Finished()) << backup.Message.toStdString();
        return backup.Folder;
    }
    QString Local(const QString& stationPath) { return FStation.Fs().LocalPath(stationPath); }
    static RestoreRequest Request(const QString& folder) {
        RestoreRequest r;
        r.Station = FolderStation::StationName();
        r.Folder = folder;
        return r;
    }

    // Members are built in this order and destroyed in reverse, so the isolated home is in place
    // before the station is set up and outlasts it.
    testsupport::IsolatedHome FHome;
    FolderStation FStation;
    stationtest::FixedClock FClock{Noon};
};

TEST_F(RestoreThreadTest, ThirdGeneration) {
    const QString folder = MakeBackup(TabletGeneration::Third, "SRC00001", FillPad3);
    TabletAppSimulator source(Tablet(TabletGeneration::Third, "SRC00001"));
    // This simulator is not the one that was backed up. It is filled the same way to supply the
    // expected bytes.
    FillPad3(source);

    TabletAppSimulator target(Tablet(TabletGeneration::Third, "DST00001"));
    // One file that the backup overwrites and one it does not know: the first must change and the
    // second must stay, because the third generation is restored file by file into the existing
    // folders.
    target.Put("tarvisol/kouji/00000001/pic/0001/a\tb.jpg", "OLD PHOTO");
    target.Put("tarvisol/kouji/00000009/pic/0001/keep.jpg", "NOT IN THE BACKUP");
    const TabletFiles before = DataFiles(target);

    const RestoreResult result = RunRestore(target, Request(folder));
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();

    // Every file of the backup in place, byte for byte; what the backup did
    // not hold stays.
    TabletFiles expected = before;
    // insert replaces the value of a key that is already there, so "OLD PHOTO" gives way to
    // "JPEG-TAB" while keep.jpg remains from the earlier snapshot.
    for (const auto& [path, bytes] : DataFiles(source).toStdMap())
        expected.insert(path, bytes);
    EXPECT_EQ(DataFiles(target), expected);
    // Also checked by name, since the comparison above would pass if the tab were missing from
    // both sides.
    EXPECT_EQ(DataFiles(target).value("kouji/00000001/pic/0001/a\tb.jpg"), "JPEG-TAB");
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "tarvisol").isEmpty())
        << stationtest::HiddenLeftovers(target, "tarvisol").join(", ").toStdString();

    // The station is locked and the manifest checked before rsLockPad, the first step that touches
    // the tablet. That order is what lets a bad backup be refused without a claim.
    const std::vector<TState> states = {TState::rsLockStation, TState::rsListupSource, TState::rsCheckSource,
                                        TState::rsLockPad,     TState::rsScanFile,     TState::rsTrancefer};
    EXPECT_EQ(result.States(), states);
    EXPECT_EQ(result.Reports.front().Type, TType::rctStarted);
    // The closing report carries rsFinalize, although the list from States() ends with
    // rsTrancefer.
    EXPECT_EQ(result.Reports.back().State, TState::rsFinalize);
    // Six files give whole percents rounded down: 1 of 6 is 16, 2 of 6 is 33, 5 of 6 is 83. With
    // the 0 at the start that makes seven reports.
    const std::vector<int32_t> copy = {0, 16, 33, 50, 66, 83, 100};
    EXPECT_EQ(result.Progress(TState::rsTrancefer), copy);
    EXPECT_EQ(result.Progress(TState::rsScanFile).back(), 100);
    target.RunUntilIdle();
    EXPECT_EQ(Names(target.Events(TabletEventKind::Claim)), QStringList{"restore"});
    EXPECT_EQ(Names(target.Events(TabletEventKind::Resume)), QStringList{"success"});
    // A finished restore has to leave the share as it found it: its lock removed and no log-on
    // left open.
    EXPECT_FALSE(QFile::exists(Local(folder + "\\lock")));
    EXPECT_EQ(FStation.Fs().LogOnCount(FolderStation::Root()), 0);
}

TEST_F(RestoreThreadTest, SecondGeneration) {
    const QString folder = MakeBackup(TabletGeneration::Second, "SRC00002", FillPad2);
    TabletAppSimulator target(Tablet(TabletGeneration::Second, "DST00002"));
    // The target's deviceInfo must survive although the backup holds one too. K9 and the old
    // drawing must go, because here whole folders are exchanged instead of single files being
    // placed.
    target.Put("DCIM/TarvCamera/deviceInfo", "DEVICE-OF-THE-TARGET");
    target.Put("DCIM/TarvCamera/K9/old.jpg", "REPLACED WITH THE FOLDER");
    target.Put("TarvisolPad/Sketchvale/old/drawing.json", "OLD");

    const RestoreResult result = RunRestore(target, Request(folder));
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();

    // The app's two folders are the backup's, except the tablet's own device information.
    const TabletFiles camera = {{"deviceInfo", "DEVICE-OF-THE-TARGET"},
                                {"K1/P1/a.jpg", "JPEG-A"},
                                {"K1/P1/b.jpg", "JPEG-B"},
                                {"K2/data.kd", "KD"}};
    // The snapshot is taken from the camera folder itself, so a K9 entry left behind would show up
    // as an extra key and fail the comparison.
    EXPECT_EQ(Snapshot(target, "DCIM/TarvCamera"), camera);
    EXPECT_EQ(Snapshot(target, "TarvisolPad/Sketchvale"), (TabletFiles{{"s1/drawing.json", "{}"}}));
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "DCIM").isEmpty());
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "TarvisolPad").isEmpty());
    // Nothing is deleted before the copy.
    for (const RestoreReport& report : result.Reports)
        EXPECT_NE(report.State, TState::rsDeletePadData);
    target.RunUntilIdle();
    // The order counts: the media scan is asked for first, and the restart of the app comes after
    // it.
    EXPECT_EQ(Names(target.Events(TabletEventKind::StationJob)),
              (QStringList{"scanfile", "restart_removeLastKokubanInfo"}));
}

// Each way a backup folder or its manifest is refused, on a copy of one
// backup; the tablet is never claimed.
TEST_F(RestoreThreadTest, RefusedBeforeTheTabletChanges) {
    const QString original = MakeBackup(TabletGeneration::Third, "SRC00003", FillPad3);
    const QByteArray manifest = testsupport::ReadFileBytes(Local(original + "\\complete"));
    // "files": is 8 characters long, so listAt is the position of the list's opening bracket.
    const qsizetype listAt = manifest.indexOf(R"("files":)") + 8;
    // The 2 leaves out the closing "}}" of the manifest, so files holds exactly the bytes that the
    // hash was taken over.
    const QByteArray files = manifest.mid(listAt, manifest.size() - listAt - 2);
    // A manifest with this list and its right hash, or the given one.
    const auto withList = [&](const QByteArray& list, std::optional<QByteArray> hash = {}) {
        QByteArray text = manifest.left(listAt) + list + "}}";
        // The old hash is looked up by its value and exchanged. By default the new one fits the
        // new list, so the manifest gets past the hash check and is refused for what the list
        // says. Passing the old hash instead makes the hash itself the fault.
        return text.replace(Md5Hex(files), hash.value_or(Md5Hex(list)));
    };
    QByteArray changed = files;
    // Size 6 belongs to c.jpg alone. The edited list stays valid JSON of the same length, so
    // nothing but the hash can give it away.
    changed.replace(R"("size":6})", R"("size":7})");

    // spoil gets the local path of a fresh copy of the backup and damages one thing in it. The
    // error and the full message must then match, so a case refused for another reason than the
    // intended one fails.
    struct Case {
        const char* what;
        std::function<void(const QString& local)> spoil;
        TErr error;
        QString message; // %1: the folder on the share
    };
    const auto write = [](const QByteArray& bytes) {
        // The bytes are captured by value, because the returned function runs long after the
        // argument of write is gone.
        return [bytes](const QString& local) { testsupport::WriteFileBytes(local + "/complete", bytes); };
    };
    // The path cases carry a fitting hash and differ in where the path leads: up and out of the
    // app's folder, into the hand-shake folder, to another top folder, or through a "." part. The
    // version case raises 120 by one to 121, just above what the tablet's app has.
    const std::vector<Case> cases = {
        {"a list changed after its hash", write(withList(changed, Md5Hex(files))), TErr::retCompleteError,
         "ECompleteError raised. (hash data is invalid.(%1\\complete))"},
        {"a parent folder in a path", write(withList(R"([{"path":"tarvisol/../x.jpg","size":1}])")),
         TErr::retCompleteError, "ECompleteError raised. (invalid path.(%1\\complete : tarvisol/../x.jpg))"},
        {"a path into the hand-shake folder",
         write(withList(R"([{"path":"tarvisol/connect/action_resume.json","size":1}])")), TErr::retCompleteError,
         "ECompleteError raised. (invalid path.(%1\\complete : tarvisol/connect/action_resume.json))"},
        {"a path outside the app's folder", write(withList(R"([{"path":"DCIM/x.jpg","size":1}])")),
         TErr::retCompleteError, "ECompleteError raised. (invalid path.(%1\\complete : DCIM/x.jpg))"},
        {"a current-folder part", write(withList(R"([{"path":"tarvisol/./x.jpg","size":1}])")),
         TErr::retCompleteError, "ECompleteError raised. (invalid path.(%1\\complete : tarvisol/./x.jpg))"},
        {"a newer app", write(QByteArray(manifest).replace(R"("padversioncode":120)", R"("padversioncode":121)")),
         TErr::retNewVersionData, "ENewVersionData raised. (new version data.(121))"},
        {"no manifest", [](const QString& local) { QFile::remove(local + "/complete"); }, TErr::retCompleteNotFound,
         "ECompleteNotFound raised. (complete not found.(%1\\complete))"},
        {"no manifest at all", write("not json"), TErr::retCompleteError,
         "ECompleteError raised. (unknown complete.(%1\\complete))"},
        {"no app version", write(QByteArray(manifest).replace(R"("padversioncode":120,)", "")),
         TErr::retCompleteError, "ECompleteError raised. (padversioncode is not exists.(%1\\complete))"},
        {"no files", write(withList("[]")), TErr::retNoFiles, "ENoFiles raised. (no restore data.(%1\\complete))"},
        {"no hash", write(QByteArray(manifest).replace(R"("hash":")" + Md5Hex(files) + R"(",)", "")),
         TErr::retCompleteError, "ECompleteError raised. (no hash data.(%1\\complete))"},
        {"a file gone from the station",
         [](const QString& local) { QFile::remove(local + "/tarvisol/kouji/00000001/pdf/plan.pdf"); },
         TErr::retNotExists, "ENotExists raised. (file not found.(%1\\tarvisol\\kouji\\00000001\\pdf\\plan.pdf))"},
        {"a file of another size",
         [](const QString& local) { testsupport::WriteFileBytes(local + "/tarvisol/kouji/00000001/pdf/plan.pdf", "x"); },
         TErr::retFileSizeError,
         "EFileSizeError raised. (file size error.(%1\\tarvisol\\kouji\\00000001\\pdf\\plan.pdf))"},
        // No tablet holds a backup of more: refused with what was too much.
        {"a manifest larger than a backup can be",
         [](const QString& local) {
             // ReadWrite keeps the existing manifest, and resize then stretches it to one byte
             // over the limit. The size is therefore the limit plus 1, 67108865 bytes, and the
             // start of the file is still a real manifest.
             QFile file(local + "/complete");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(CompleteXml::MaxManifestBytes + 1));
         },
         TErr::retCompleteError,
         "ECompleteError raised. (complete is larger than a backup can be.(%1\\complete : more than 67108864 bytes))"},
        {"more files than a backup can hold", write(withList(ManyFiles(CompleteXml::MaxManifestFiles + 1))),
         TErr::retCompleteError,
         "ECompleteError raised. (complete lists more files than a backup can hold.(%1\\complete : more than 500000))"},
        {"a folder another PC works in",
         [](const QString& local) {
             // The id is that of another PC, and the date lies ten minutes after the fixture's
             // clock, so the lock counts as held by somebody else.
             testsupport::WriteFileBytes(local + "/lock",
                                         R"({"version":1,"date":"20240131121000","type":"PC_Win","id":"OTHER_PC"})");
         },
         TErr::retStationLocked, "ETarvStationLocked raised. (directory is locked.(%1))"},
    };
    // One target serves all the cases, which works because a refused restore must leave it
    // unchanged. A case that did alter it would fail its own comparison below.
    TabletAppSimulator target(Tablet(TabletGeneration::Third, "DST00003"));
    // The snapshot starts at the tablet's root and so includes the hand-shake folder, which
    // DataFiles leaves out. A claim file written there would be noticed.
    const TabletFiles before = Snapshot(target, "");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number makes a new sibling folder per case: the first case works in the original
        // name followed by 1, the next in the one followed by 2. Damage done by one case does not
        // reach the others.
        const QString folder = original + QString::number(++n);
        // The "/." copies the contents of the folder, hidden files included, instead of putting
        // the folder inside the new one. The test needs a cp command on the machine.
        ASSERT_EQ(QProcess::execute("cp", {"-a", Local(original) + "/.", Local(folder)}), 0) << "copy";
        c.spoil(Local(folder));

        const RestoreResult result = RunRestore(target, Request(folder));
        EXPECT_EQ(result.Last(), TType::rctFailed);
        EXPECT_EQ(result.Error, c.error);
        EXPECT_EQ(result.Message, QString(c.message).replace("%1", folder));
        EXPECT_EQ(Snapshot(target, ""), before);
        EXPECT_TRUE(target.Events(TabletEventKind::Claim).empty());
        // The restore removes its own lock after a refusal. In the locked case the file belongs to
        // the other PC, so its absence must not be demanded.
        if (c.error != TErr::retStationLocked)
            EXPECT_FALSE(QFile::exists(Local(folder) + "/lock"));
    }
}

TEST_F(RestoreThreadTest, CancelLeavesTheTabletAsItWas) {
    for (const TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third generation" : "second generation");
        const QString folder = MakeBackup(generation, pad3 ? "SRC00004" : "SRC00005", pad3 ? FillPad3 : FillPad2);
        TabletAppSimulator target(Tablet(generation, "DST00004"));
        // An older version of a file that the backup also holds. Without it the test could not
        // show that a replaced file comes back.
        if (pad3)
            target.Put("tarvisol/kouji/00000001/pic/0001/c.jpg", "OLD");
        else
            target.Put("DCIM/TarvCamera/K1/P1/a.jpg", "OLD");
        const TabletFiles before = AppData(target);

        RestoreRequest request = Request(folder);
        request.OnReport = [](TRestoreThread& thread, const RestoreReport& report) {
            // At 50 percent part of the files is already on the tablet, so the cancel has to
            // remove them again. Later reports may call Terminate again.
            if (report.State == TState::rsTrancefer && report.Progress >= 50)
                thread.Terminate();
        };
        const RestoreResult result = RunRestore(target, request);
        EXPECT_EQ(result.Last(), TType::rctAborted);
        // A cancel is told apart from a failure by its type, rctAborted, and leaves the error at
        // retNone.
        EXPECT_EQ(result.Error, TErr::retNone);
        EXPECT_EQ(AppData(target), before);
        EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty())
            << stationtest::HiddenLeftovers(target, "").join(", ").toStdString();
        EXPECT_FALSE(QFile::exists(Local(folder + "\\lock")));
        target.RunUntilIdle();
        // The generations close differently. The third answers its claim with a resume named
        // "failure", while the second has no such answer here and is just told to restart the app
        // as its last job.
        if (pad3)
            EXPECT_EQ(Names(target.Events(TabletEventKind::Resume)), QStringList{"failure"});
        else
            EXPECT_EQ(Names(target.Events(TabletEventKind::StationJob)).last(), "restart_removeLastKokubanInfo");
    }
}

TEST_F(RestoreThreadTest, StationGoneLeavesTheTabletAsItWas) {
    for (const TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third generation" : "second generation");
        // The first round ends with the station gone. It has to be back before the second round
        // can make its backup.
        FStation.Fs().SetGone(false);
        const QString folder = MakeBackup(generation, pad3 ? "SRC00006" : "SRC00007", pad3 ? FillPad3 : FillPad2);
        TabletAppSimulator target(Tablet(generation, "DST00006"));
        const TabletFiles before = AppData(target);

        RestoreRequest request = Request(folder);
        request.OnReport = [&](TRestoreThread&, const RestoreReport& report) {
            // The station vanishes halfway through the copy, after the manifest and the file sizes
            // have been checked, so the loss shows up while files are being read.
            if (report.State == TState::rsTrancefer && report.Progress >= 50)
                FStation.Fs().SetGone(true);
        };
        const RestoreResult result = RunRestore(target, request);
        EXPECT_EQ(result.Last(), TType::rctFailed);
        // Only the start of the message is compared, because the rest depends on the file or step
        // at which the loss was noticed.
        EXPECT_TRUE(result.Message.startsWith("EStationFileError raised.")) << result.Message.toStdString();
        EXPECT_EQ(AppData(target), before);
        EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty());
    }
}

// A third-generation file the tablet will not take is sent 4 times of up to 6
// attempts each, with a media-scan request before the third and the fourth.
TEST_F(RestoreThreadTest, FileTheTabletRefuses) {
    const QString folder = MakeBackup(TabletGeneration::Third, "SRC00008", [](TabletAppSimulator& app) {
        // The simulator comes with files of its own. They are removed so that the backup holds the
        // single file only.jpg, and the counts of attempts below belong to that file alone.
        app.Remove("tarvisol/kouji");
        app.Remove("tarvisol/device");
        app.Remove("tarvisol/koujidata.json");
        app.Put("tarvisol/only.jpg", "ONLY");
    });
    TabletAppSimulator target(Tablet(TabletGeneration::Third, "DST00008"));
    target.Put("tarvisol/only.jpg", "OLD");
    const TabletFiles before = DataFiles(target);
    stationtest::LogCapture log;

    RestoreRequest request = Request(folder);
    request.OnReport = [&](TRestoreThread&, const RestoreReport& report) {
        // Progress 100 is reported before the last file is sent, so faults added at this point hit
        // the sending of that file.
        if (report.State != TState::rsTrancefer || report.Progress != 100)
            return;
        // Sends 1 and 2, then 3, then 4 fail; the media-scan requests between
        // go through. (A later fault counts only the calls the earlier ones let pass.)
        using Op = TFolderDeviceOperation;
        // The three numbers are the operation, the calls to let pass and the calls to fail. The
        // first fault takes 12 calls, two sends of 6. The second lets the first media-scan request
        // pass and fails 6. The third sees both requests pass, skips those 2, and fails the last
        // 6, which makes 24 failed calls.
        target.Device()->AddFault({Op::CreateObject, 0, 12});
        target.Device()->AddFault({Op::CreateObject, 1, 6});
        target.Device()->AddFault({Op::CreateObject, 2, 6});
    };
    const RestoreResult result = RunRestore(target, request);
    EXPECT_EQ(result.Error, TErr::retTranceferFile);
    EXPECT_EQ(result.Message, "ETranceferFile raised. (trancefer file failed.(" + folder + "\\tarvisol\\only.jpg))");
    target.RunUntilIdle();
    // Two requests for four sends: one before the third send and one before the fourth, both
    // naming the same file.
    EXPECT_EQ(Names(target.Events(TabletEventKind::MediaScan)), (QStringList{"tarvisol\\only.jpg", "tarvisol\\only.jpg"}));
    // The first of the 6 attempts is not a retry, so each send logs 5 and the four sends log 20.
    // The next check looks for the fifth retry, which must turn up once per send.
    EXPECT_EQ(log.Text().count("TRestoreThread\tretry send stream : "), 4 * 5);
    EXPECT_EQ(log.Text().count("TRestoreThread\tretry send stream : 5 : only.jpg"), 4);
    // The old only.jpg must still be there, since the new file would have taken its place only
    // after a successful send.
    EXPECT_EQ(DataFiles(target), before);
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty());
    EXPECT_EQ(Names(target.Events(TabletEventKind::Resume)), QStringList{"failure"});
}

// On a second-generation tablet one failed send (of 6 attempts) ends the restore.
TEST_F(RestoreThreadTest, SecondGenerationSendFailsAtOnce) {
    const QString folder = MakeBackup(TabletGeneration::Second, "SRC00009", FillPad2);
    TabletAppSimulator target(Tablet(TabletGeneration::Second, "DST00009"));
    const TabletFiles before = AppData(target);
    stationtest::LogCapture log;
    RestoreRequest request = Request(folder);
    request.OnReport = [&](TRestoreThread&, const RestoreReport& report) {
        // Six failures cover exactly the attempts of one send. Were the file sent a second time,
        // that send would meet no fault and the restore would succeed.
        if (report.State == TState::rsTrancefer && report.Progress == 100)
            target.Device()->AddFault({TFolderDeviceOperation::CreateObject, 0, 6});
    };
    const RestoreResult result = RunRestore(target, request);
    EXPECT_EQ(result.Error, TErr::retTranceferFile);
    // Five retries after the first attempt, and no second round as on the third generation, where
    // the same count would be 20.
    EXPECT_EQ(log.Text().count("TRestoreThread\tretry send stream : "), 5);
    EXPECT_EQ(AppData(target), before);
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty());
    target.RunUntilIdle();
    EXPECT_EQ(Names(target.Events(TabletEventKind::StationJob)).last(), "restart_removeLastKokubanInfo");
}

// A rename the tablet refuses while the files take their places: the ones
// already placed go back, and the tablet is as it was.
TEST_F(RestoreThreadTest, RenameRefusedAtTheEnd) {
    for (const TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third generation" : "second generation");
        const QString folder = MakeBackup(generation, pad3 ? "SRC00010" : "SRC00011", pad3 ? FillPad3 : FillPad2);
        TabletAppSimulator target(Tablet(generation, "DST00010"));
        if (pad3) {
            // Two files with older versions, so that one is already exchanged when the other one
            // fails and both have to be put back.
            target.Put("tarvisol/kouji/00000001/pic/0001/a\tb.jpg", "OLD AB");
            target.Put("tarvisol/kouji/00000001/pic/0001/c.jpg", "OLD C");
        } else {
            target.Put("DCIM/TarvCamera/K1/P1/a.jpg", "OLD");
        }
        const TabletFiles before = AppData(target);
        RestoreRequest request = Request(folder);
        request.OnReport = [&](TRestoreThread&, const RestoreReport& report) {
            if (report.State != TState::rsTrancefer || report.Progress != 100)
                return;
            // The last file's own send renames once; then the swap's third
            // rename, or the sixth of the third generation's placing
            // ("deviceInfo" set aside and placed, "plan.pdf" placed,
            // "a\tb.jpg" set aside and placed, then "c.jpg" set aside).
            target.Device()->AddFault({TFolderDeviceOperation::RenameObject, pad3 ? 6 : 3, 1});
        };
        const RestoreResult result = RunRestore(target, request);
        EXPECT_EQ(result.Error, TErr::retFinalizeDirectory) << result.Message.toStdString();
        // The name in the message shows which rename was hit. If the order or the number of
        // renames changes, this check fails and the skip counts above have to be worked out again.
        EXPECT_EQ(result.Message, pad3 ? "EFinalizeDirectory raised. (c.jpg can not rename.)"
                                       : "EFinalizeDirectory raised. (TarvCameraRestore can not rename.)");
        EXPECT_EQ(AppData(target), before);
        EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty())
            << stationtest::HiddenLeftovers(target, "").join(", ").toStdString();
    }
}

TEST(RestoreManifestTest, ItemsAndTheirPaths) {
    // The hash values are placeholders, and the reader is expected to accept them: it parses the
    // list and checks the paths, but does not compare the hash here. Four files are listed, one in
    // coded form and one that differs from it only in letter case.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?><complete padversioncode="120"><data hash="h" realHash="H">)"
                           R"(<file path="TarvCamera/deviceInfo" size="5"/><file path="TarvCamera/K1/a%%__Tab__%%b.jpg" size="3"/>)"
                           R"(<file path="Sketchvale/s/d.json" size="0"/><file path="tarvcamera/K1/A%%__Tab__%%B.JPG" size="3"/></data></complete>)";
    const TRestoreThread::TManifest manifest = TRestoreThread::ReadManifestXml(xml, "m", false, 120);
    // Three items from four entries, because the deviceInfo of the second generation is left out:
    // the tablet keeps its own.
    ASSERT_EQ(manifest.Items.size(), 3u);
    EXPECT_EQ(manifest.PadVersionCode, 120);
    // The source path keeps the coded name, as the file is called that on the station. The
    // destination has the code turned into a real tab. Mixing up the two would miss the file or
    // misname it.
    EXPECT_EQ(manifest.Items[0].SourcePath(), "TarvCamera\\K1\\a%%__Tab__%%b.jpg");
    EXPECT_EQ(manifest.Items[0].DestPath(), "TarvCamera\\K1\\a\tb.jpg");
    EXPECT_EQ(manifest.Items[0].Size(), 3);
    EXPECT_EQ(manifest.Items[1].DestPath(), "Sketchvale\\s\\d.json");
    // A place that differs from another only in letter case is one of its own.
    EXPECT_EQ(manifest.Items[2].DestPath(), "tarvcamera\\K1\\A\tB.JPG");
    // The twin is reported by its source path, with the code still in it, and it is the later of
    // the two entries.
    EXPECT_EQ(manifest.CaseTwin, "tarvcamera\\K1\\A%%__Tab__%%B.JPG");
    // A name that stands for a separator is one name on the tablet.
    const TRestoreThread::TManifest separators = TRestoreThread::ReadManifestXml(
        R"(<complete padversioncode="1"><data hash="a" realHash="A"><file path="tarvisol/a%%__2F__%%b%%__5C__%%c" size="1"/><file path="tarvisol/a" size="1"/></data></complete>)",
        "m", true, 1);
    // Names as backups have always written them come back as they always did.
    const TRestoreThread::TManifest earlier = TRestoreThread::ReadManifestXml(
        R"(<complete padversioncode="1"><data hash="a" realHash="A"><file path="tarvisol/k/.._.._evil.jpg" size="1"/>)"
        R"(<file path="tarvisol/k/a_b%%__CR__%%%%__LF__%%.jpg" size="1"/><file path="tarvisol/k/100%.jpg" size="1"/>)"
        R"(<file path="tarvisol/%%__X__%%/%%__Tab__%%" size="1"/></data></complete>)",
        "m", true, 1);
    ASSERT_EQ(earlier.Items.size(), 4u);
    // Dots inside a longer name are plain text. The underscores keep this from being a path with
    // ".." parts, so it is accepted.
    EXPECT_EQ(earlier.Items[0].DestParts(), (QStringList{"tarvisol", "k", ".._.._evil.jpg"}));
    // Codes that follow each other directly are decoded one by one: CR and LF become "\r\n".
    EXPECT_EQ(earlier.Items[1].DestParts(), (QStringList{"tarvisol", "k", "a_b\r\n.jpg"}));
    // A single percent sign starts no code and stays as it is.
    EXPECT_EQ(earlier.Items[2].DestParts(), (QStringList{"tarvisol", "k", "100%.jpg"}));
    // A code the reader does not know is left as written, while a name consisting of just one code
    // becomes that one character.
    EXPECT_EQ(earlier.Items[3].DestParts(), (QStringList{"tarvisol", "%%__X__%%", "\t"}));
    ASSERT_EQ(separators.Items.size(), 2u);
    // The path is split into parts before the codes are decoded. In the other order "a/b\c" would
    // turn into three parts.
    EXPECT_EQ(separators.Items[0].DestParts(), (QStringList{"tarvisol", "a/b\\c"}));
    EXPECT_TRUE(separators.CaseTwin.isEmpty());
    // The third generation's paths are refused on a second-generation tablet, and back.
    EXPECT_THROW(TRestoreThread::ReadManifestXml(xml, "m", true, 120), TRestoreThread::ECompleteError);
    EXPECT_NO_THROW(TRestoreThread::ReadManifestXml(R"(<complete padversioncode="1"><data hash="a" realHash="A"><file path="tarvisol/x" size="1"/></data></complete>)", "m", true, 1));
    EXPECT_THROW(TRestoreThread::ReadManifestXml(R"(<complete padversioncode="1"><data hash="a" realHash="A"><file path="tarvisol/x" size="1"/></data></complete>)", "m", false, 1), TRestoreThread::ECompleteError);
}

// Places on the tablet are told apart part by part: a name that holds a
// separator is one name, never the path the separator seems to make.
TEST(RestoreManifestTest, PlacesAreComparedPartByPart) {
    // Places holds the expected parts in the order of the list. Cases that leave out CaseTwin
    // expect it to be empty.
    struct Case {
        const char* What;
        QStringList Paths;
        std::vector<QStringList> Places;
        QString CaseTwin{};
    };
    // In the listed pairs a joined path would look the same for two different places, such as
    // "a/b" as one name and b inside a. A key made by joining the parts would therefore merge
    // them, or report a case twin that does not exist.
    const std::vector<Case> cases = {
        {"a file name holding a separator, and the path it seems to make",
         {"tarvisol/k/a%%__2F__%%b.jpg", "tarvisol/k/a/b.jpg"},
         {{"tarvisol", "k", "a/b.jpg"}, {"tarvisol", "k", "a", "b.jpg"}}},
        {"the path first, then the name",
         {"tarvisol/k/a/b.jpg", "tarvisol/k/a%%__2F__%%b.jpg"},
         {{"tarvisol", "k", "a", "b.jpg"}, {"tarvisol", "k", "a/b.jpg"}}},
        {"a folder name holding a separator",
         {"tarvisol/a%%__2F__%%b/c.jpg", "tarvisol/a/b/c.jpg"},
         {{"tarvisol", "a/b", "c.jpg"}, {"tarvisol", "a", "b", "c.jpg"}}},
        {"names differing in case in folders that only seem to be one",
         {"tarvisol/a/b/c.jpg", "tarvisol/a%%__2F__%%b/C.jpg"},
         {{"tarvisol", "a", "b", "c.jpg"}, {"tarvisol", "a/b", "C.jpg"}}},
        {"a backslash in a name",
         {"tarvisol/a%%__5C__%%b.jpg", "tarvisol/a/b.jpg"},
         {{"tarvisol", "a\\b.jpg"}, {"tarvisol", "a", "b.jpg"}}},
        {"one place listed twice is restored once",
         {"tarvisol/k/x.jpg", "tarvisol/k/x.jpg"},
         {{"tarvisol", "k", "x.jpg"}}},
        {"names differing in case in one folder",
         {"tarvisol/k/x.jpg", "tarvisol/k/X.jpg"},
         {{"tarvisol", "k", "x.jpg"}, {"tarvisol", "k", "X.jpg"}},
         "tarvisol\\k\\X.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QByteArray xml = R"(<complete padversioncode="1"><data hash="a" realHash="A">)";
        // The paths go into the XML without escaping, so a new case must not use quotes,
        // ampersands or angle brackets.
        for (const QString& path : c.Paths)
            xml += R"(<file path=")" + path.toUtf8() + R"(" size="1"/>)";
        xml += "</data></complete>";
        const TRestoreThread::TManifest manifest = TRestoreThread::ReadManifestXml(xml, "m", true, 1);
        std::vector<QStringList> places;
        for (const TRestoreThread::TRestoreItem& item : manifest.Items)
            places.push_back(item.DestParts());
        // Compares order as well as content. For the path listed twice, two entries go in and one
        // place comes out, and no case twin is reported, since the names are identical.
        EXPECT_EQ(places, c.Places);
        EXPECT_EQ(manifest.CaseTwin, c.CaseTwin);
    }
}

} // namespace

namespace {

// A backup made on a station that keeps letter case apart: two files whose
// names differ only in case. Both come back where the tablet keeps them
// apart; on a tablet that does not, the restore fails before the tablet changes.
TEST_F(RestoreThreadTest, NamesThatDifferOnlyInCase) {
    struct Case {
        const char* What;
        TabletGeneration Generation;
        bool IgnoresCase;
    };
    // The generations are crossed with both tablet behaviours, because placing single files and
    // exchanging whole folders could treat such a pair differently.
    const std::vector<Case> cases = {
        {"third generation, tablet keeps case", TabletGeneration::Third, false},
        {"third generation, tablet ignores case", TabletGeneration::Third, true},
        {"second generation, tablet keeps case", TabletGeneration::Second, false},
        {"second generation, tablet ignores case", TabletGeneration::Second, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const bool pad3 = c.Generation == TabletGeneration::Third;
        // This is the path inside the backup. For the second generation the backup leaves out the
        // leading DCIM/, which is added again wherever the tablet itself is meant.
        const QString dir = pad3 ? "tarvisol/kouji" : "TarvCamera/K1";
        const QString folder = MakeBackup(c.Generation, QString("CASE%1").arg(++n), [&](TabletAppSimulator& app) {
            if (pad3) {
                app.Remove("tarvisol/device");
                app.Remove("tarvisol/koujidata.json");
                app.Remove("tarvisol/kouji");
            }
            app.Put((pad3 ? "" : "DCIM/") + dir + "/IMG.jpg", "UPPER");
        });
        // The second file, and the manifest listing both.
        testsupport::WriteFileBytes(Local(folder) + "/" + dir + "/img.jpg", "lower!");
        const QString manifestPath = Local(folder) + "/complete";
        const QByteArray manifest = testsupport::ReadFileBytes(manifestPath);
        // The same cut as for the refused manifests: 8 characters past the start of "files": and
        // without the last two braces.
        const QByteArray oldList = manifest.mid(manifest.indexOf(R"("files":)") + 8).chopped(2);
        // Slashes are written as \/ in the manifest's JSON, so the new list spells them the same
        // way. The hash is taken over this text as written, not over the decoded path.
        const QByteArray path = QByteArray(dir.toLatin1()).replace("/", "\\/");
        const QByteArray list =
            R"([{"path":")" + path + R"(\/IMG.jpg","size":5},{"path":")" + path + R"(\/img.jpg","size":6}])";
        // Three things must agree: the list, its hash, and the totals. The totals go from 1 file
        // of 5 bytes to 2 files of 11, which is 5 for "UPPER" plus 6 for "lower!". replace does
        // nothing when its text is not found, so the old totals have to match the manifest
        // exactly.
        testsupport::WriteFileBytes(manifestPath, QByteArray(manifest)
                                                      .replace(oldList, list)
                                                      .replace(Md5Hex(oldList), Md5Hex(list))
                                                      .replace(R"("num":1,"size":5)", R"("num":2,"size":11)"));

        TabletAppSimulator target(Tablet(c.Generation, "DST-CASE"));
        // Set before the restore, since it decides whether IMG.jpg and img.jpg can exist side by
        // side on this tablet.
        target.Device()->SetIgnoresCase(c.IgnoresCase);
        const TabletFiles before = AppData(target);
        const RestoreResult result = RunRestore(target, Request(folder));
        EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty())
            << stationtest::HiddenLeftovers(target, "").join(", ").toStdString();
        const QString onTablet = (pad3 ? "" : "DCIM/") + dir;
        if (!c.IgnoresCase) {
            ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
            EXPECT_EQ(target.Read(onTablet + "/IMG.jpg"), "UPPER");
            EXPECT_EQ(target.Read(onTablet + "/img.jpg"), "lower!");
            continue;
        }
        // The second entry of the list is the one that fails: IMG.jpg has the place first, and
        // img.jpg would land on it. The message names that file by its path on the station.
        EXPECT_EQ(result.Error, TErr::retTranceferFile);
        EXPECT_EQ(result.Message, "ETranceferFile raised. (trancefer file failed.(" + folder + "\\" +
                                      QString(dir).replace('/', '\\') + "\\img.jpg))");
        EXPECT_EQ(AppData(target), before);
    }
}

// A folder whose tablet name holds a separator comes back as that one folder,
// beside the folders whose path its name seems to spell.
TEST_F(RestoreThreadTest, FolderNamesHoldingASeparatorKeepTheirPlace) {
    const QString folder = MakeBackup(TabletGeneration::Third, "SEP00001", [](TabletAppSimulator& app) {
        // Clears the simulator's own files, so the backup holds just the one nested file and its
        // totals are 1 file of 6 bytes.
        app.Remove("tarvisol/device");
        app.Remove("tarvisol/koujidata.json");
        app.Remove("tarvisol/kouji");
        app.Put("tarvisol/k/a/b/c.jpg", "NESTED");
    });
    // The file of a folder named "a/b", listed first, and the manifest listing both.
    testsupport::WriteFileBytes(Local(folder) + "/tarvisol/k/a%%__2F__%%b/d.jpg", "ONE NAME");
    const QString manifestPath = Local(folder) + "/complete";
    const QByteArray manifest = testsupport::ReadFileBytes(manifestPath);
    const QByteArray oldList = manifest.mid(manifest.indexOf(R"("files":)") + 8).chopped(2);
    // The coded folder comes first in the list, so it is made before the real folder a exists. A
    // restore that took its name for a path would put d.jpg into a/b, beside c.jpg.
    const QByteArray list = R"([{"path":"tarvisol\/k\/a%%__2F__%%b\/d.jpg","size":8},)"
                            R"({"path":"tarvisol\/k\/a\/b\/c.jpg","size":6}])";
    // As in the test before: list, hash and totals are changed together, here to 2 files of 8 + 6
    // = 14 bytes.
    testsupport::WriteFileBytes(manifestPath, QByteArray(manifest)
                                                  .replace(oldList, list)
                                                  .replace(Md5Hex(oldList), Md5Hex(list))
                                                  .replace(R"("num":1,"size":6)", R"("num":2,"size":14)"));

    TabletAppSimulator target(Tablet(TabletGeneration::Third, "DST-SEP"));
    const RestoreResult result = RunRestore(target, Request(folder));
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    // Two entries side by side: the folder a with b inside it, and the folder whose single name is
    // "a/b".
    EXPECT_EQ(target.Names("tarvisol/k"), (QStringList{"a", "a/b"}));
    EXPECT_EQ(target.Names("tarvisol/k/a"), QStringList{"b"});
    EXPECT_EQ(target.Read("tarvisol/k/a/b/c.jpg"), "NESTED");
    // Read through the local path with the name encoded, because target.Read would take "a/b" for
    // two folders and look in the nested one.
    EXPECT_EQ(testsupport::ReadFileBytes(target.Path("tarvisol/k") + "/" + TFolderDevice::EncodeName("a/b") +
                                         "/d.jpg"),
              "ONE NAME");
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty())
        << stationtest::HiddenLeftovers(target, "").join(", ").toStdString();
}

} // namespace
