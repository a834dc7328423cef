// Station names, root paths, the station account and the directory lock, on
// the local-folder station with a fixed clock.

#include "padlink/UnitTarvStationUtils.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "platform/DateUtils.h"
#include "platform/Registry.h"
#include "platform/RegistryFile.h"

#include "StationTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using stationtest::FixedClock;
using stationtest::FolderStation;

namespace {

// Lock tests count from this moment: a lock taken for 600 seconds runs until 12:10:00.
const QDateTime Noon(QDate(2024, 1, 31), QTime(12, 0, 0));

// A name is VRNT in capitals, a number that doesn't begin with 0, and a hyphen. What follows the
// hyphen is free and may be empty, so "VRNT1-" passes, while "VRNT1" and "VRNT-1-2" fail.
TEST(TarvStationUtilsTest, StationNames) {
    const std::vector<std::pair<QString, bool>> cases = {
        {"VRNT3-4F2A91C0", true}, {"VRNT1-", true},     {"VRNT12-AB", true},  {"VRNT1-2-3", true},
        {"VRNT-4F2A", false},     {"VRNT0-1234", false}, {"XVRNT3-1", false}, {"VRNT3_1", false},
        {"vrnt1-A", false},       {"VRNTx-1", false},    {"VRNT", false},     {"VRNT1", false},
        {"VRNT-1-2", false},      {"", false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(TTarvStationUtils::IsTarvStationName(name), expected);
    }
}

TEST(TarvStationUtilsTest, FourteenDigitDates) {
    EXPECT_EQ(TTarvStationUtils::StrToDateEx("20240131093005"), EncodeDateTime(2024, 1, 31, 9, 30, 5));
    EXPECT_EQ(TTarvStationUtils::StrToDateEx("20240229235959"), EncodeDateTime(2024, 2, 29, 23, 59, 59));
    // The length alone is not enough. The value with a plus sign and the one ending in x both have
    // fourteen characters, and a plain number parser might let the sign through. The others break
    // the length or the calendar, such as 30 February, month 13, hour 24 or minute 60.
    for (const QString bad : {"2024013109300", "202401310930051", "20240230093005", "20241301093005",
                              "20240131243005", "20240131096005", "2024013109300x", "", "+2024013109300"}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(TTarvStationUtils::StrToDateEx(bad), EConvertError);
    }
}

// The time decides first, then the third field without regard to case. The first two fields don't
// count, which is why the last comparison gives 0 with "x" and "y" in them.
TEST(TarvStationUtilsTest, RestorePointOrder) {
    const TDateTime day = EncodeDateTime(2024, 1, 31, 9, 30, 0);
    const TTarvStationData a("s", "d", "b1", day);
    // By character codes "B2" would come before "b1". Ignoring case puts it after.
    const TTarvStationData b("s", "d", "B2", day);
    // One second later, written as a fraction of a day. It sorts after b although "a0" comes
    // before "B2", so the time outweighs the name.
    const TTarvStationData c("s", "d", "a0", day + 1.0 / 86400);
    EXPECT_LT(TTarvStationUtils::CompareTarvStationData(a, b), 0);
    EXPECT_GT(TTarvStationUtils::CompareTarvStationData(b, a), 0);
    EXPECT_LT(TTarvStationUtils::CompareTarvStationData(b, c), 0);
    EXPECT_EQ(TTarvStationUtils::CompareTarvStationData(a, TTarvStationData("x", "y", "B1", day)), 0);
}

TEST(TarvStationUtilsTest, RootPaths) {
    // A registered address is used for the root path without regard to the case of the name.
    // Registering another spelling replaces the address instead of adding a second entry.
    TTarvStationUtils::RegistFixedIPAddress("VRNT7-ROOT", "192.168.1.20");
    EXPECT_EQ(TTarvStationUtils::GetRootPath("vrnt7-root"), "\\\\192.168.1.20\\Tarv_And");
    TTarvStationUtils::RegistFixedIPAddress("vrnt7-ROOT", "192.168.1.21");
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT7-ROOT"), "192.168.1.21");
    EXPECT_EQ(TTarvStationUtils::GetRootPath("localhost"), "\\\\127.0.0.1\\Tarv_And");
    // Names under .invalid never resolve. The address stays empty and no error is raised, so the
    // path has three backslashes in a row with no host between them. Callers have to expect such a
    // path.
    EXPECT_EQ(TTarvStationUtils::GetRootPath("vrnt9-none.invalid"), "\\\\\\Tarv_And");
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT8-UNKNOWN"), "");
}

TEST(TarvStationUtilsTest, AccountIsAPrivateSettingAndNeverLogged) {
    // Keeps the saved account out of the real user's settings, and gives the defaults checked next
    // an empty place to start from.
    testsupport::IsolatedHome home;
    EXPECT_EQ(TarvStationAccount::UserName(), "tarvisol");
    EXPECT_EQ(TarvStationAccount::Password(), "");
    TarvStationAccount::SetAccount("tarvisol", "Secr3tPw");
    EXPECT_EQ(TarvStationAccount::Password(), "Secr3tPw");
    const reghive::THiveFile hive(reghive::RegistryFolder(), TRootKey::HKEY_CURRENT_USER);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(hive.Path()).constData(), &st), 0);
    // The mask covers the rights of the group and of others. The password is stored in this file,
    // so none of those bits may be set.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the settings file is readable by others";

    FolderStation station;
    station.Fs().SetAccount("tarvisol", "Right123");
    // Capturing starts before the first login, so the refused attempt, the accepted one and the
    // unknown station are all covered by the log checks at the end.
    stationtest::LogCapture log;
    EXPECT_FALSE(TTarvStationUtils::Login(FolderStation::StationName()));
    TarvStationAccount::SetAccount("tarvisol", "Right123");
    EXPECT_TRUE(TTarvStationUtils::Login(FolderStation::StationName()));
    // The connection is counted: the refused login has added nothing, the accepted one adds 1, and
    // the logout brings it back to 0.
    EXPECT_EQ(station.Fs().LogOnCount(FolderStation::Root()), 1);
    EXPECT_TRUE(TTarvStationUtils::Logout(FolderStation::StationName()));
    EXPECT_EQ(station.Fs().LogOnCount(FolderStation::Root()), 0);
    EXPECT_FALSE(TTarvStationUtils::Login("VRNT9-NONE.invalid"));
    EXPECT_TRUE(log.Text().contains("login failed."));
    EXPECT_FALSE(log.Text().contains("Secr3tPw"));
    EXPECT_FALSE(log.Text().contains("Right123"));
}

TEST(TarvStationLockTest, LockFileBytes) {
    EXPECT_EQ(TTarvStationUtils::LockFileBytes(EncodeDateTime(2024, 1, 31, 9, 40, 5), "PC1_taro"),
              QByteArray(R"({"version":1,"date":"20240131094005","type":"PC_Win","id":"PC1_taro"})"));
    // A quote in the owner's name is doubled and not escaped with a backslash, so the file isn't
    // strict JSON in that case. ParseLockFile reads the doubled quote back as one, and the two
    // must stay in step.
    EXPECT_EQ(TTarvStationUtils::LockFileBytes(EncodeDateTime(2024, 1, 31, 9, 40, 5), "PC\"1_太郎"),
              QByteArray(R"({"version":1,"date":"20240131094005","type":"PC_Win","id":"PC""1_)") +
                  QByteArray("太郎\"}"));
    EXPECT_EQ(TTarvStationUtils::LockOwnerId(), GetLocalComputerName() + "_" + GetLocalUserName());
}

TEST(TarvStationLockTest, ReadingLockFiles) {
    struct Case {
        QByteArray Bytes;
        bool Read;
        int Version;
        QString Id;
        QString Type;
    };
    // The owner and a valid date are required, and without them there is no lock at all. The rest
    // is lenient: keys match in any case, the braces may be missing, a version that isn't a number
    // becomes 0 and a missing type becomes empty.
    const std::vector<Case> cases = {
        {R"({"version":1,"date":"20240131094005","type":"PC_Win","id":"PC1_taro"})", true, 1, "PC1_taro", "PC_Win"},
        {R"({"VERSION":2,"Date":"20240131094005","id":"PC""1"})", true, 2, "PC\"1", ""},
        {R"({"version":"x","date":"20240131094005","id":"a"})", true, 0, "a", ""},
        {R"("date":"20240131094005","id":"a","other":5)", true, 0, "a", ""},
        {"", false, 0, "", ""},
        {R"({"version":1,"date":"20240131094005","type":"PC_Win"})", false, 0, "", ""}, // no owner
        {R"({"version":1,"date":"2024-01-31","id":"a"})", false, 0, "", ""},
        {R"({"version":1,"date":"20241331094005","id":"a"})", false, 0, "", ""},
        {"garbage", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes.toStdString());
        const auto lock = TTarvStationUtils::ParseLockFile(c.Bytes);
        ASSERT_EQ(lock.has_value(), c.Read);
        if (!lock)
            continue;
        EXPECT_EQ(lock->FVersion, c.Version);
        EXPECT_EQ(lock->FId, c.Id);
        EXPECT_EQ(lock->FType, c.Type);
        // The readable cases above share this date, so it needs no column of its own. A new case
        // must use it too.
        EXPECT_EQ(lock->FDate, EncodeDateTime(2024, 1, 31, 9, 40, 5));
    }
}

class TarvStationLockTableTest : public ::testing::Test {
protected:
    QString Folder() const { return FolderStation::Root() + "\\4.x\\20240131093000_A1"; }
    QString LockLocal() const { return FStation.Local("4.x/20240131093000_A1/lock"); }
    // LockDirectory doesn't create the directory and raises an error when it is missing, so it has
    // to exist before each test.
    void SetUp() override { QDir().mkpath(FStation.Local("4.x/20240131093000_A1")); }

    FolderStation FStation;
    FixedClock FClock{Noon};
};

// A lock holds if it can be read, belongs to someone else and ends later than now. At 12:00:00 a
// lock until 12:00:01 is refused, while one until 12:00:00 has ended and is replaced. A damaged
// file holds nobody up.
TEST_F(TarvStationLockTableTest, WhoseLockHolds) {
    const QString me = TTarvStationUtils::LockOwnerId();
    struct Case {
        const char* Name;
        // No file and an empty file are different cases, so an empty value can't stand for both.
        std::optional<QByteArray> Existing; // nullopt: no lock file
        bool Locked;
    };
    const std::vector<Case> cases = {
        {"no lock", std::nullopt, false},
        {"another PC, one second ahead", R"({"version":1,"date":"20240131120001","type":"PC_Win","id":"PC9_hanako"})",
         true},
        {"another PC, expiring now", R"({"version":1,"date":"20240131120000","type":"PC_Win","id":"PC9_hanako"})",
         false},
        {"another PC, expired", R"({"version":1,"date":"20240131115959","type":"PC_Win","id":"PC9_hanako"})", false},
        {"this PC and user, not expired",
         QByteArray(R"({"version":1,"date":"20240131130000","type":"PC_Win","id":")") + me.toLower().toUtf8() + "\"}",
         false},
        {"empty", QByteArray(), false},
        {"no id", R"({"version":1,"date":"20240131130000","type":"PC_Win"})", false},
        {"invalid date", R"({"version":1,"date":"20241331130000","type":"PC_Win","id":"PC9_hanako"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case before may have left a lock of our own, which would hide what this case is
        // meant to show.
        QFile::remove(LockLocal());
        if (c.Existing)
            testsupport::WriteFileBytes(LockLocal(), *c.Existing);
        if (c.Locked) {
            try {
                TTarvStationUtils::LockDirectory(Folder(), TTarvStationLockType::ksltBackup, 600);
                ADD_FAILURE() << "not refused";
            } catch (const ETarvStationLocked& e) {
                EXPECT_EQ(e.Message(), "directory is locked.(" + Folder() + ")");
            }
            // A refused attempt must leave the other PC's lock byte for byte as it was.
            EXPECT_EQ(testsupport::ReadFileBytes(LockLocal()), *c.Existing);
            continue;
        }
        TTarvStationUtils::LockDirectory(Folder(), TTarvStationLockType::ksltBackup, 600);
        EXPECT_EQ(testsupport::ReadFileBytes(LockLocal()),
                  TTarvStationUtils::LockFileBytes(EncodeDateTime(2024, 1, 31, 12, 10, 0), me));
    }
    // Nothing is left beside the lock.
    EXPECT_EQ(QDir(FStation.Local("4.x/20240131093000_A1")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"lock"});
}

TEST_F(TarvStationLockTableTest, FailuresRaiseTheirOwnErrors) {
    try {
        TTarvStationUtils::LockDirectory(Folder() + "X", TTarvStationLockType::ksltRestore, 30);
        ADD_FAILURE();
    } catch (const ETarvStationDirectoryNotFound& e) {
        EXPECT_EQ(e.Message(), "dir not found.(" + Folder() + "X)");
    }
    // A lock that cannot be written: a folder stands in its place.
    QDir().mkpath(LockLocal());
    try {
        TTarvStationUtils::LockDirectory(Folder(), TTarvStationLockType::ksltBackup, 600);
        ADD_FAILURE();
    } catch (const ETarvStationLocked&) {
        ADD_FAILURE() << "a folder is no lock of another PC";
    } catch (const ETarvStationLockError& e) {
        EXPECT_EQ(e.Message(), "directory lock failed.(" + Folder() + ")");
    }
    // Clears the obstacle first, so that the next error can come from nothing but the station
    // being gone. The directory itself still exists locally, yet an unreachable station is
    // reported as a missing directory.
    QDir().rmdir(LockLocal());
    FStation.Fs().SetGone(true);
    EXPECT_THROW(TTarvStationUtils::LockDirectory(Folder(), TTarvStationLockType::ksltBackup, 600),
                 ETarvStationDirectoryNotFound);
}

TEST_F(TarvStationLockTableTest, UnlockAndRenewTouchOnlyOurLock) {
    const QByteArray other = R"({"version":1,"date":"20240131130000","type":"PC_Win","id":"PC9_hanako"})";
    testsupport::WriteFileBytes(LockLocal(), other);
    // Unlocking a directory held by another owner does nothing and raises no error, whereas
    // renewing tells the caller through false that the lock isn't ours.
    TTarvStationUtils::UnLockDirectory(Folder());
    EXPECT_EQ(testsupport::ReadFileBytes(LockLocal()), other);
    EXPECT_FALSE(TTarvStationUtils::UplodateDirectoryLock(Folder(), TTarvStationLockType::ksltBackup, 600));
    EXPECT_EQ(testsupport::ReadFileBytes(LockLocal()), other);

    QFile::remove(LockLocal());
    TTarvStationUtils::LockDirectory(Folder(), TTarvStationLockType::ksltBackup, 600);
    // The time is now 12:06:40, inside the lock that runs until 12:10:00. Renewing counts 600
    // seconds from now and not from the old end, which gives 12:16:40.
    FClock.Set(Noon.addSecs(400));
    EXPECT_TRUE(TTarvStationUtils::UplodateDirectoryLock(Folder(), TTarvStationLockType::ksltBackup, 600));
    EXPECT_EQ(testsupport::ReadFileBytes(LockLocal()),
              TTarvStationUtils::LockFileBytes(EncodeDateTime(2024, 1, 31, 12, 16, 40),
                                               TTarvStationUtils::LockOwnerId()));
    TTarvStationUtils::UnLockDirectory(Folder());
    EXPECT_FALSE(QFile::exists(LockLocal()));
    TTarvStationUtils::UnLockDirectory(Folder()); // nothing there: no error
}

} // namespace
