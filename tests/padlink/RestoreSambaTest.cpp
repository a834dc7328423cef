// Restores against a real Samba server on loopback: backups of both
// generations made by the backup and put back on another tablet, compared
// byte for byte; tampered manifests refused; a cancel and the share going
// away in the middle, each leaving the tablet as it was.

#include "padlink/UnitRestoreThread.h"

#include "padlink/UnitTarvStationUtils.h"
#include "platform/SmbStationFileSystem.h"
#include "standins/TabletAppSimulator.h"

#include "StationBackupSupport.h"
#include "StationRestoreSupport.h"
#include "StationSambaSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using stationtest::RestoreReport;
using stationtest::RestoreRequest;
using stationtest::RestoreResult;
using stationtest::Snapshot;
using stationtest::Tablet;
using stationtest::TabletFiles;
using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;
using testsupport::SambaServer;
using TErr = TRestoreThread::TRestoreErrorType;
using TState = TRestoreThread::TRestoreState;
using TType = TRestoreThread::TCallbackType;

const QString Station = QStringLiteral("VRNT1-SMBRESTORE");

// Puts the same known files on a tablet at each call, so a second simulator filled here can stand
// for the one that was backed up. The third-generation set has a tab in a photo name, and both
// sets hold one photo of 300000 bytes beside files of a few bytes.
void Fill(TabletAppSimulator& app) {
    if (app.Generation() == TabletGeneration::Third) {
        app.Put("tarvisol/device/deviceInfo", R"({"model":"SOURCE"})");
        app.Put("tarvisol/kouji/00000001/pic/0001/写真\t1.jpg", QByteArray(300000, 'p'));
        app.Put("tarvisol/kouji/00000001/pic/0001/b.jpg", "JPEG-B");
        app.Put("tarvisol/kouji/00000001/pdf/plan.pdf", "%PDF-1.4");
        app.Put("tarvisol/kouji/00000002/pic/0001/c.jpg", "JPEG-C");
        return;
    }
    app.Put("DCIM/TarvCamera/deviceInfo", "SOURCE DEVICE");
    app.Put("DCIM/TarvCamera/K1/P1/写真.jpg", QByteArray(300000, 'q'));
    app.Put("DCIM/TarvCamera/K1/P1/b.jpg", "JPEG-B");
    app.Put("DCIM/TarvCamera/K2/c.jpg", "JPEG-C");
    app.Put("TarvisolPad/Sketchvale/s1/drawing.json", "{}");
}

// The app's data as the restore changes it.
TabletFiles AppData(const TabletAppSimulator& app) {
    // Keys are paths from the tablet's root. koujidata.json is a file and not a folder, so it is
    // entered under its own path, while the folders are walked with Snapshot, whose keys are
    // relative and get the folder put in front.
    TabletFiles files;
    const QStringList folders = app.Generation() == TabletGeneration::Third
                                    ? QStringList{"tarvisol/device", "tarvisol/kouji", "tarvisol/koujidata.json"}
                                    : QStringList{"DCIM", "TarvisolPad/Sketchvale"};
    for (const QString& folder : folders) {
        if (QFileInfo(app.Path(folder)).isFile()) {
            files.insert(folder, app.Read(folder));
            continue;
        }
        for (const auto& [path, bytes] : Snapshot(app, folder).toStdMap())
            files.insert(folder + "/" + path, bytes);
    }
    return files;
}

// Runs each test against FServer from the base class unless the test calls Use with a server of
// its own. FShare is the local folder behind the share, so a test can read and change backup files
// without going through SMB.
class RestoreSambaTest : public stationtest::SambaStationTest {
protected:
    void SetUp() override {
        // A machine without Samba skips the tests, but a Samba that is there and does not run is a
        // failure.
        if (!FServer->Available())
            GTEST_SKIP() << FServer->Reason().toStdString();
        ASSERT_TRUE(FServer->Running());
        Use(*FServer);
    }
    // Hides the base class's Use and sets FShare along with it, since Local would otherwise point
    // into the share of the previous server.
    void Use(SambaServer& server) {
        SambaStationTest::Use(server, Station);
        FShare = server.ShareFolder();
    }

    QString MakeBackup(TabletGeneration generation, const QString& serial) {
        TabletAppSimulator source(Tablet(generation, serial));
        Fill(source);
        stationtest::BackupRequest request;
        request.Station = Station;
        request.Serial = serial;
        const stationtest::BackupResult backup = RunBackup(source, request);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a QString.
        EXPECT_TRUE(backup.Finished()) << backup.Message.toStdString();
        return backup.Folder;
    }
    QString Local(const QString& folder) const {
        // Cuts off the share's root and the one separator after it, then switches to forward
        // slashes: the root followed by "\A\B" becomes FShare followed by "/A/B".
        return FShare + "/" + folder.mid(SambaServer::RootPath().size() + 1).replace('\\', '/');
    }
    static RestoreRequest Request(const QString& folder) {
        RestoreRequest r;
        r.Station = Station;
        r.Folder = folder;
        return r;
    }

    QString FShare;
};

TEST_F(RestoreSambaTest, BothGenerationsByteForByte) {
    for (const TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third generation" : "second generation");
        const QString folder = MakeBackup(generation, pad3 ? "SMB00001" : "SMB00002");
        TabletAppSimulator source(Tablet(generation, "SOURCE"));
        Fill(source);
        TabletAppSimulator target(Tablet(generation, "TARGET"));
        if (pad3) {
            target.Put("tarvisol/kouji/00000001/pic/0001/b.jpg", "OLD");
        } else {
            target.Put("DCIM/TarvCamera/deviceInfo", "TARGET DEVICE");
            target.Put("DCIM/TarvCamera/K9/old.jpg", "OLD");
        }

        const RestoreResult result = RunRestore(target, Request(folder));
        ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
        TabletFiles expected = AppData(source);
        if (!pad3) {
            // The second generation keeps the target's own deviceInfo, while K9/old.jpg is absent
            // from the expected files and so must be gone.
            expected.insert("DCIM/TarvCamera/deviceInfo", "TARGET DEVICE");
            expected.insert("TarvisolPad/Sketchvale/s1/drawing.json", "{}");
        } else {
            // koujidata.json is taken from the target itself, so the comparison below says nothing
            // about its contents.
            expected.insert("tarvisol/koujidata.json", target.Read("tarvisol/koujidata.json"));
        }
        EXPECT_EQ(AppData(target), expected);
        EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty());
        EXPECT_FALSE(QFile::exists(Local(folder) + "/lock"));
    }
}

TEST_F(RestoreSambaTest, TamperedManifestsRefused) {
    const QString folder = MakeBackup(TabletGeneration::Third, "SMB00003");
    const QString manifestPath = Local(folder) + "/complete";
    const QByteArray manifest = testsupport::ReadFileBytes(manifestPath);
    TabletAppSimulator target(Tablet(TabletGeneration::Third, "TARGET"));
    const TabletFiles before = AppData(target);

    // A size changed after the hash was taken.
    testsupport::WriteFileBytes(manifestPath, QByteArray(manifest).replace(R"("size":6})", R"("size":5})"));
    // The edit turned the size 6 of b.jpg and c.jpg into 5 but left the hash alone, so the hash
    // check is what has to refuse it.
    RestoreResult result = RunRestore(target, Request(folder));
    EXPECT_EQ(result.Error, TErr::retCompleteError);
    EXPECT_EQ(result.Message, "ECompleteError raised. (hash data is invalid.(" + folder + "\\complete))");

    // A path out of the app's folder, with a hash that fits it.
    const QByteArray list = R"([{"path":"tarvisol/../../evil.jpg","size":6}])";
    // The manifest is cut before its hash and closed again with a new hash, the new list and "}}".
    // The hash is the MD5 of the list's exact bytes, so this manifest passes that check and the
    // path itself has to be refused.
    const qsizetype at = manifest.indexOf(R"("hash":")");
    const QByteArray evil = manifest.left(at) + R"("hash":")" + stationtest::Md5Hex(list) + R"(","files":)" + list + "}}";
    testsupport::WriteFileBytes(manifestPath, evil);
    result = RunRestore(target, Request(folder));
    EXPECT_EQ(result.Error, TErr::retCompleteError);
    EXPECT_EQ(result.Message,
              "ECompleteError raised. (invalid path.(" + folder + "\\complete : tarvisol/../../evil.jpg))");

    EXPECT_EQ(AppData(target), before);
    // No claim event means that both refusals came before the restore took hold of the tablet.
    EXPECT_TRUE(target.Events(TabletEventKind::Claim).empty());
}

TEST_F(RestoreSambaTest, CancelInTheMiddle) {
    const QString folder = MakeBackup(TabletGeneration::Third, "SMB00004");
    TabletAppSimulator target(Tablet(TabletGeneration::Third, "TARGET"));
    target.Put("tarvisol/kouji/00000001/pic/0001/b.jpg", "OLD");
    const TabletFiles before = AppData(target);
    RestoreRequest request = Request(folder);
    request.OnReport = [](TRestoreThread& thread, const RestoreReport& report) {
        // By then part of the files has been sent, so the cancel has something to undo.
        if (report.State == TState::rsTrancefer && report.Progress >= 40)
            thread.Terminate();
    };
    const RestoreResult result = RunRestore(target, request);
    EXPECT_EQ(result.Last(), TType::rctAborted);
    EXPECT_EQ(AppData(target), before);
    EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty());
    target.RunUntilIdle();
    EXPECT_EQ(target.Events(TabletEventKind::Resume).back().Name, "failure");
    EXPECT_FALSE(QFile::exists(Local(folder) + "/lock"));
}

// The share goes away in the middle: a server of its own, stopped.
TEST_F(RestoreSambaTest, ShareGoneInTheMiddle) {
    for (const TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third generation" : "second generation");
        SambaServer server;
        ASSERT_TRUE(server.Available()) << server.Reason().toStdString();
        Use(server);
        // The backup is made while the server still runs; the restore is what loses it.
        const QString folder = MakeBackup(generation, "SMB00005");
        TabletAppSimulator target(Tablet(generation, "TARGET"));
        const TabletFiles before = AppData(target);
        RestoreRequest request = Request(folder);
        request.OnReport = [&](TRestoreThread&, const RestoreReport& report) {
            // Running() keeps later reports from stopping the server a second time.
            if (report.State == TState::rsTrancefer && report.Progress >= 40 && server.Running())
                server.Stop();
        };
        const RestoreResult result = RunRestore(target, request);
        EXPECT_EQ(result.Last(), TType::rctFailed);
        // Which error comes depends on the step that first notices the loss, so both are accepted.
        EXPECT_TRUE(result.Error == TErr::retTranceferFile || result.Error == TErr::retAnother)
            << result.Message.toStdString();
        EXPECT_EQ(AppData(target), before);
        EXPECT_TRUE(stationtest::HiddenLeftovers(target, "").isEmpty());
        // The registration is dropped while this round's server still exists, as the server is
        // destroyed at the end of the loop body.
        FRegistration.reset();
    }
}

} // namespace
