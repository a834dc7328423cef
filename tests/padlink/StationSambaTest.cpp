// Station access and backups against a real Samba server on loopback: log-on
// with the station account, the directory lock, whole backups of both
// generations checked file by file, hostile names, and the share going away
// in the middle of a backup.

#include "padlink/UnitBackupThread.h"
#include "padlink/UnitTarvStationUtils.h"

#include "platform/DateUtils.h"
#include "platform/Json.h"
#include "platform/SmbStationFileSystem.h"
#include "platform/FolderDevice.h"
#include "standins/TabletAppSimulator.h"

#include "StationBackupSupport.h"
#include "StationNameCases.h"
#include "StationSambaSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

using stationtest::BackupRequest;
using stationtest::BackupResult;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using testsupport::SambaServer;
using TErr = TBackupThread::TBackupErrorType;
using TState = TBackupThread::TBackupState;

const QString Station = QStringLiteral("VRNT1-SMB");

// One server for the suite; each test starts from an empty share with the
// station account set and the libsmbclient station in use.
class StationSambaTest : public stationtest::SambaStationTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither Use nor the test body runs when the server is
        // not available; the output gives the server's reason.
        if (!FServer->Available())
            GTEST_SKIP() << FServer->Reason().toStdString();
        // ZTheShareGoingAwayMidBackup stops the one server the suite shares. A test that runs
        // after it, say under shuffling, skips here instead of failing for want of a server.
        if (!FServer->Running())
            GTEST_SKIP() << "the server was stopped by an earlier test";
        Use(*FServer, Station);
    }

    // Gives the local path behind the share, with forward slashes. Reading through it goes round
    // Samba, so the checks see what lies on disk and work even once the server has stopped.
    QString Share(const QString& relative) const { return FServer->ShareFolder() + "/" + relative; }
    static BackupRequest Request() {
        BackupRequest r;
        r.Station = Station;
        return r;
    }

    // Every file the manifest lists is on the share with its size and the
    // tablet's bytes; the hash is the one of the "files" text as it stands.
    void CheckBackup(const QString& folder, TabletAppSimulator& app, const QString& tabletRoot) {
        const QByteArray manifest = testsupport::ReadFileBytes(folder + "/complete");
        // The hash covers the raw bytes of the list, so the text is cut out rather than rebuilt
        // from parsed JSON. This needs "files" to be the last member: the marker is 8 bytes long
        // and two closing braces follow the list. With the marker at 30 in a 42-byte manifest
        // ending in "files":[]}}, mid(38, 2) gives [].
        const qsizetype files = manifest.indexOf(R"("files":)");
        // indexOf gives -1 when the marker is missing, and the cut below would be meaningless. A
        // failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_GT(files, 0);
        const QByteArray list = manifest.mid(files + 8, manifest.size() - files - 8 - 2);
        EXPECT_TRUE(manifest.contains(R"("hash":")" + stationtest::Md5Hex(list) + "\""));
        const auto parsed = TJSONValue::ParseJSONValue(manifest);
        const auto* object = dynamic_cast<const TJSONObject*>(parsed.get());
        ASSERT_TRUE(object);
        const TJSONArray* entries = object->GetObject("data")->GetArray("files");
        ASSERT_TRUE(entries);
        QStringList listed;
        for (int i = 0; i < entries->Count(); ++i) {
            const auto* entry = dynamic_cast<const TJSONObject*>(entries->Items(i));
            const QString path = entry->GetString("path")->Value();
            const QByteArray stored = testsupport::ReadFileBytes(folder + "/" + path);
            EXPECT_EQ(QString::number(stored.size()), entry->GetValue("size")->Value()) << path.toStdString();
            // Goes from the share's spelling of a name to the one the simulated tablet uses on
            // disk. The path is split before decoding because a decoded part may itself hold a
            // slash: ..%%__2F__%%escape.jpg is one name, ../escape.jpg, and not a folder and a
            // file.
            QString tabletPath = app.Path(tabletRoot);
            for (const QString& part : path.split(u'/'))
                tabletPath += u'/' + TFolderDevice::EncodeName(DecodeBackupName(part));
            EXPECT_EQ(QCryptographicHash::hash(stored, QCryptographicHash::Md5),
                      QCryptographicHash::hash(testsupport::ReadFileBytes(tabletPath), QCryptographicHash::Md5))
                << path.toStdString();
            listed << path;
        }
        // The manifest does not list itself, so it is added by hand. Comparing whole lists then
        // catches a stray file in the backup, such as a left-over lock, as well as a missing one.
        listed << "complete";
        listed.sort();
        EXPECT_EQ(testsupport::FilesBelow(folder), listed);
    }
};

TEST_F(StationSambaTest, LogOnWithTheStationAccount) {
    EXPECT_TRUE(TTarvStationUtils::Login(Station));
    EXPECT_TRUE(FFs->DirectoryExists(SambaServer::RootPath()));
    EXPECT_TRUE(TTarvStationUtils::Logout(Station));
    EXPECT_FALSE(FFs->DirectoryExists(SambaServer::RootPath()));
    // Spoils one half of the account at a time: first a wrong password for the right user, then
    // another user name with the right password.
    TarvStationAccount::SetAccount(FServer->UserName(), FServer->Password() + "x");
    EXPECT_FALSE(TTarvStationUtils::Login(Station));
    TarvStationAccount::SetAccount("tarvisol", FServer->Password());
    EXPECT_FALSE(TTarvStationUtils::Login(Station));
}

TEST_F(StationSambaTest, DirectoryLockOnTheShare) {
    ASSERT_TRUE(TTarvStationUtils::Login(Station));
    const QString folder = SambaServer::RootPath() + "\\4.x\\20240131093000_A1";
    ASSERT_TRUE(FFs->ForceDirectories(folder));
    const QString lock = Share("4.x/20240131093000_A1/lock");

    // The expiry is the fixture's fixed noon plus 600 seconds, so the file must say 12:10:00. The
    // renewal below counts its 1200 seconds from the same noon and not from the old expiry, giving
    // 12:20:00.
    TTarvStationUtils::LockDirectory(folder, TTarvStationLockType::ksltBackup, 600);
    EXPECT_EQ(testsupport::ReadFileBytes(lock),
              TTarvStationUtils::LockFileBytes(EncodeDateTime(2024, 1, 31, 12, 10, 0), TTarvStationUtils::LockOwnerId()));
    // Our own lock is taken again; renewing moves its expiry on.
    TTarvStationUtils::LockDirectory(folder, TTarvStationLockType::ksltRestore, 30);
    EXPECT_TRUE(TTarvStationUtils::UplodateDirectoryLock(folder, TTarvStationLockType::ksltBackup, 1200));
    EXPECT_EQ(testsupport::ReadFileBytes(lock),
              TTarvStationUtils::LockFileBytes(EncodeDateTime(2024, 1, 31, 12, 20, 0), TTarvStationUtils::LockOwnerId()));
    TTarvStationUtils::UnLockDirectory(folder);
    EXPECT_FALSE(QFile::exists(lock));

    // Another PC's live lock holds, and stays.
    const QByteArray other = R"({"version":1,"date":"20240131120001","type":"PC_Win","id":"PC9_hanako"})";
    // Its date is one second after the fixed clock, 12:00:01 against 12:00:00, so the lock is
    // still live by the narrowest margin the format has.
    testsupport::WriteFileBytes(lock, other);
    EXPECT_THROW(TTarvStationUtils::LockDirectory(folder, TTarvStationLockType::ksltBackup, 600), ETarvStationLocked);
    EXPECT_FALSE(TTarvStationUtils::UplodateDirectoryLock(folder, TTarvStationLockType::ksltBackup, 600));
    TTarvStationUtils::UnLockDirectory(folder);
    EXPECT_EQ(testsupport::ReadFileBytes(lock), other);
    // A folder that was never made gives an error of its own, so locking neither creates the
    // folder nor reports it as locked.
    EXPECT_THROW(TTarvStationUtils::LockDirectory(folder + "X", TTarvStationLockType::ksltBackup, 600),
                 ETarvStationDirectoryNotFound);
    TTarvStationUtils::Logout(Station);
}

TEST_F(StationSambaTest, ThirdGenerationBackupWithHostileNames) {
    TabletAppSimulator app;
    app.AddKouji({1, "工事1", "会社", 0, 0, 0, false, false});
    app.AddPhoto(1, "0001", "写真 1.jpg", QByteArray(300000, 'j'));
    app.AddPhoto(1, "0001", "tab\there.jpg", "TAB");
    app.Put("tarvisol/kouji/00000001/KokubanData.kd", stationtest::Version12Record());
    // Written straight to disk, since Put takes slashes as folder separators. EncodeName keeps
    // ../../../escape.jpg a single file name, which the backup then meets with its slashes.
    testsupport::WriteFileBytes(app.Path("tarvisol/kouji") + "/" + TFolderDevice::EncodeName("../../../escape.jpg"),
                                "ESCAPE");
    testsupport::WriteFileBytes(app.Path("tarvisol/kouji") + "/" + TFolderDevice::EncodeName("back\\slash.jpg"),
                                "BACK");
    BackupRequest request = Request();
    // The serial becomes part of the backup folder's name. Its slashes must turn into underscores,
    // or the name would climb out of 4.x: ../../outside ends up as .._.._outside.
    request.Serial = "../../outside";
    const BackupResult result = RunBackup(app, request);
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();

    // Everything stays in the one backup folder.
    const QString folder = Share("4.x/20240131120000_.._.._outside");
    ASSERT_TRUE(QDir(folder).exists());
    EXPECT_EQ(QDir(FServer->ShareFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"4.x"});
    EXPECT_EQ(QDir(Share("4.x")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"20240131120000_.._.._outside"});
    EXPECT_TRUE(QFile::exists(folder + "/tarvisol/kouji/..%%__2F__%%..%%__2F__%%..%%__2F__%%escape.jpg"));
    EXPECT_TRUE(QFile::exists(folder + "/tarvisol/kouji/back%%__5C__%%slash.jpg"));
    EXPECT_TRUE(QFile::exists(folder + "/tarvisol/kouji/00000001/pic/0001/tab%%__Tab__%%here.jpg"));

    // The record was rewritten, so it is checked apart from the rest.
    const QByteArray record = testsupport::ReadFileBytes(folder + "/tarvisol/kouji/00000001/KokubanData.kd");
    EXPECT_NE(record, stationtest::Version12Record());
    // CheckBackup compares with the tablet's bytes, so the rewritten record is put on the tablet
    // first. This has to follow both the backup and the comparison with the old record.
    app.Put("tarvisol/kouji/00000001/KokubanData.kd", record);
    CheckBackup(folder, app, "");
}

// On a share that ignores letter case and refuses some characters, every
// tablet name still gets a place of its own and comes back on a restore.
TEST_F(StationSambaTest, NamesAShareCannotTakeComeBackAsTheyWere) {
    int n = 0;
    for (const stationtest::NameCase& c : stationtest::NameCases())
        stationtest::CheckNameCase(c, Station, QString("NAMES%1").arg(++n), [this](const QString& path) {
            // Turns a station path into the local one by cutting off the root and the backslash
            // after it: what remains, say 4.x\a, becomes 4.x/a below the share folder.
            return Share(path.mid(SambaServer::RootPath().size() + 1).replace(u'\\', u'/'));
        });
}

TEST_F(StationSambaTest, SecondGenerationBackup) {
    TabletDescription description;
    description.Generation = TabletGeneration::Second;
    description.Model = "TAB-A03-BR3";
    TabletAppSimulator app(description);
    const QString photos = app.Pad2PhotoFolder("工事A", "0001");
    for (int i = 0; i < 5; ++i)
        app.Put(photos + QString("/p%1.jpg").arg(i), QByteArray(100000 + i, char('a' + i)));
    app.Put("TarvisolPad/Sketchvale/m1.png", "PNG");
    const BackupResult result = RunBackup(app, Request());
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    const QString folder = Share("2.x/20240131120000_TEST0001");
    // The two trees lie side by side, as the restore expects them.
    app.MakeFolder("Sketchvale");
    // CheckBackup looks listed paths up below one tablet folder, while the app keeps photos and
    // sketches elsewhere. So the same bytes are laid out again in the backup's shape, after the
    // backup has run.
    app.Put("Sketchvale/m1.png", "PNG");
    app.MakeFolder("TarvCamera");
    for (int i = 0; i < 5; ++i)
        app.Put(QString("TarvCamera/工事A/0001/p%1.jpg").arg(i), QByteArray(100000 + i, char('a' + i)));
    CheckBackup(folder, app, "");
}

TEST_F(StationSambaTest, WrongAccountLeavesTheStationUntouched) {
    TarvStationAccount::SetAccount(FServer->UserName(), "wrong123");
    TabletAppSimulator app;
    const BackupResult result = RunBackup(app, Request());
    ASSERT_TRUE(result.Ended);
    EXPECT_EQ(result.Error, TErr::betAnother);
    EXPECT_EQ(result.Message, "Login failed.(VRNT1-SMB:\\\\127.0.0.1\\Tarv_And)");
    EXPECT_TRUE(testsupport::FilesBelow(FServer->ShareFolder()).isEmpty());
}

// Last: it stops the server.
TEST_F(StationSambaTest, ZTheShareGoingAwayMidBackup) {
    TabletAppSimulator app;
    for (int i = 0; i < 30; ++i)
        app.Put(QString("tarvisol/data/f%1.bin").arg(i, 2, 10, QChar('0')), QByteArray(200000, char('0' + i % 10)));
    BackupRequest request = Request();
    // Stopping at a progress of 20 leaves some files copied and others still to go. Running()
    // keeps later reports from stopping the server again.
    request.OnReport = [&](const stationtest::BackupReport& r) {
        if (r.State == TState::bsTrancefer && r.Progress >= 20 && FServer->Running())
            FServer->Stop();
    };
    const BackupResult result = RunBackup(app, request);
    ASSERT_TRUE(result.Ended);
    EXPECT_FALSE(result.Finished());
    // The next file, or the folder it goes into, cannot be written.
    EXPECT_TRUE(result.Error == TErr::betFileExportError || result.Error == TErr::betCreateDirError)
        << result.Message.toStdString();
    EXPECT_TRUE(result.Message.contains("(\\\\127.0.0.1\\Tarv_And\\4.x\\20240131120000_TEST0001\\tarvisol"))
        << result.Message.toStdString();
    // What was copied stays (the share was gone), but never as a backup.
    EXPECT_FALSE(QFile::exists(Share("4.x/20240131120000_TEST0001/complete")));
    EXPECT_FALSE(QFile::exists(Share("4.x/20240131120000_TEST0001/complete.tmp")));
    // The tablet is still there though the station is gone, so the backup must have told the app
    // how the job ended. Running the app lets it take in that result, which has to be a failure
    // and has to come once.
    app.RunUntilIdle();
    const auto results = app.Events(standins::TabletEventKind::Resume);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Bytes, R"({"version":1,"data":{"result":"failure"}})");
}

} // namespace
