// The update thread: each install that needs it gets the carried module, the
// old one kept as a backup and put back when the copy fails.

#include "updater/UnitDllUpdater.h"
#include "updater/UnitJacicDll.h"

#include "UpdaterFixtures.h"

#include "PeImageBuilder.h"
#include "ScopedLog.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

using namespace updatertest;
using standins::TOstrabelInstall;
using Status = TOstra18UpdateStatus;

// Owner read, write and enter, nothing else: the mode 0700 that backup folders are expected to
// have.
constexpr QFile::Permissions OwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// The bits of owner, group and others (the "user" bits only repeat the owner's here).
const QFile::Permissions OwnerGroupOther = QFile::Permissions(0x7077);
// Listed in name order, because FolderFiles sorts by name and the two lists are compared whole. An
// equal list therefore also shows that no temporary or renamed file was left beside the module.
const QStringList InstallFiles{"JACIC_CheckHash.dll", "QVADRIM.EXE"};

// Lets a test step in where the carried module is written.
class TInjectedUpdater : public TDLLUpdater {
public:
    using THook = std::function<void(TInjectedUpdater& Self, const QByteArray& Bytes, const QString& Target)>;
    // The hook replaces the real write entirely. It must call BaseWrite itself if the module is to
    // be written, or throw to make the copy fail.
    explicit TInjectedUpdater(THook Hook) : FHook(std::move(Hook)) {}
    // A public way for hooks to reach the real write. The qualified call bypasses the override
    // below; an unqualified one would call the hook again without end.
    void BaseWrite(const QByteArray& Bytes, const QString& Target) {
        TDLLUpdater::WriteNewDll(Bytes, Target);
    }

protected:
    // The hook runs while Run waits for the updater, so it may hold references to locals of the
    // test.
    void WriteNewDll(const QByteArray& Bytes, const QString& Target) override { FHook(*this, Bytes, Target); }

private:
    THook FHook;
};

// Shared ground for the tests: the carried module is set up and the log open while a test body
// runs. The usual path is MakeInstall, then Found, then Run, then a look at statuses, files and
// log.
class DllUpdater : public ::testing::Test {
protected:
    // The log is held in an optional so that it opens only after the module is set up and can be
    // closed before the cleanup in TearDown, the reverse order.
    void SetUp() override {
        TJacicDll::Setup();
        FLog.emplace();
    }
    void TearDown() override {
        FLog.reset();
        TJacicDll::Cleanup();
    }
    QString LogText() const { return FLog->Text(); }
    QString BackupRoot() const { return home.Path() + "/CommonAppData/Morvi/JassicDllBackup"; }

    // The search as the wizard runs it, compared with the carried module.
    TOstra18AppArray Found() {
        // This object ends with the function while the returned entries live on, so the entries
        // have to stay usable without it.
        TOstrabelApplications applications;
        applications.Initialize();
        return Search(applications, TJacicDll::DllVersion());
    }
    // Returns void because ASSERT_TRUE leaves by a plain return. Once wait has succeeded the
    // thread is over, so the callers can read statuses and FailedMsg without locking. The limit of
    // 30 seconds keeps a hanging updater from blocking the wait forever.
    static void Run(TDLLUpdater& updater, const TOstra18AppArray& apps) {
        updater.SetTargetApps(apps);
        updater.start();
        ASSERT_TRUE(updater.wait(QDeadlineTimer(30000)));
    }
    // Hidden files are included so that a leftover with a hidden name shows up too.
    static QStringList FolderFiles(const TOstrabelInstall& install) {
        return QDir(install.Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Built with the fixture, so it exists before SetUp and outlasts TearDown. Tests that loop
    // over cases add an IsolatedHome of their own to each case, so that one case's installs and
    // backups don't reach the next.
    testsupport::IsolatedHome home;
    std::optional<testsupport::ScopedLog> FLog;
};

TEST_F(DllUpdater, ReplacesTheOlderModulesAndKeepsThemAsBackups) {
    // The third value is the version of the installed module; an empty one means that no module
    // file is made, as for D. The install versions fall from A to E, and the status tables below
    // rely on the search giving that order.
    const TOstrabelInstall a = MakeInstall(home.Path(), {"A", "18.0.5.0", "1.0.0.0"});
    const TOstrabelInstall b = MakeInstall(home.Path(), {"B", "18.0.4.0", "1.1.0.0"});
    const TOstrabelInstall c = MakeInstall(home.Path(), {"C", "18.0.3.0", "2.0.0.0"});
    const TOstrabelInstall d = MakeInstall(home.Path(), {"D", "18.0.2.0", ""});
    const TOstrabelInstall e = MakeInstall(home.Path(), {"E", "18.0.1.0", "1.0.9.9"});
    const TOstra18AppArray apps = Found();
    // Has to stop the test on a wrong count, since the loops below index the five-element tables
    // by the position in apps.
    ASSERT_EQ(apps.size(), 5u);
    // A newer module is never older, also where its lower places are smaller.
    const Status before[] = {Status::gusNeedUpdate, Status::gusAlreadyUpdated, Status::gusAlreadyUpdated,
                             Status::gusUnknown, Status::gusNeedUpdate};
    for (size_t i = 0; i < apps.size(); ++i)
        ASSERT_EQ(apps[i]->UpdateStatus(), before[i]) << i;

    // Just A and E need the update. D has no module and status gusUnknown; the run must pass over
    // it without failing and without giving it a module.
    TDLLUpdater updater;
    Run(updater, apps);
    EXPECT_FALSE(updater.Failed());
    EXPECT_EQ(updater.FailedMsg(), "");

    const QByteArray carried = CarriedModule();
    const Status after[] = {Status::gusJustUpdated, Status::gusAlreadyUpdated, Status::gusAlreadyUpdated,
                            Status::gusUnknown, Status::gusJustUpdated};
    for (size_t i = 0; i < apps.size(); ++i)
        EXPECT_EQ(apps[i]->UpdateStatus(), after[i]) << i;
    // Whole contents are compared, so B and C count as untouched only if every byte is still the
    // same.
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), carried);
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(e)), carried);
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(b)), ModuleOfVersion("1.1.0.0"));
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(c)), ModuleOfVersion("2.0.0.0"));
    EXPECT_FALSE(QFileInfo::exists(ModulePath(d)));
    for (const TOstrabelInstall* install : {&a, &e})
        EXPECT_EQ(FolderFiles(*install), InstallFiles);
    // Every user of the album program reads the module.
    EXPECT_TRUE(QFile::permissions(ModulePath(a)) & QFile::ReadOther);

    EXPECT_EQ(testsupport::ReadFileBytes(BackupRoot() + "/1.0.0.0/JACIC_CheckHash.dll"),
              ModuleOfVersion("1.0.0.0"));
    EXPECT_EQ(testsupport::ReadFileBytes(BackupRoot() + "/1.0.9.9/JACIC_CheckHash.dll"),
              ModuleOfVersion("1.0.9.9"));
    // Checks the root as well as the version folders. The mask drops the repeated user bits, which
    // would otherwise make the comparison fail.
    for (const QString& folder : {BackupRoot(), BackupRoot() + "/1.0.0.0", BackupRoot() + "/1.0.9.9"})
        EXPECT_EQ(QFile::permissions(folder) & OwnerGroupOther, OwnerOnlyFolder) << folder.toStdString();

    const QString log = LogText();
    const QString lines[] = {
        "\tTDLLUpdater\tstarted.\r\n",
        "\tTDLLUpdater\tupdate : Ostrabel 18 Professional A\r\n",
        "\tTDLLUpdater\tdirectory : " + a.Folder() + "/\r\n",
        "\tTDLLUpdater\tdll found : JACIC_CheckHash.dll\r\n",
        "\tTDLLUpdater\tcopied new dll. (Version : " + TJacicDll::DllVersion() + ")\r\n",
        "\tTDLLUpdater\tupdate : Ostrabel 18 Professional E\r\n",
        "\tTDLLUpdater\tfinished.\r\n",
    };
    // Each search starts where the previous line was found, so the lines must appear in this
    // order, with others allowed between them. After a miss, at is -1 and Qt searches from the
    // last character, so the later lines are reported missing too; the first report is the one to
    // read.
    qsizetype at = 0;
    for (const QString& line : lines) {
        at = log.indexOf(line, at);
        EXPECT_GE(at, 0) << line.toStdString() << "\n" << log.toStdString();
    }
    EXPECT_FALSE(log.contains("update : Ostrabel 18 Professional B"));
}

// A backup goes into a folder named after the version of the module it came from, or straight into
// the root when there is no version. The version is text out of the installed file, so it must not
// be able to lead to another folder.
TEST_F(DllUpdater, BackupFolderFollowsTheInstalledVersion) {
    struct Case {
        const char* what;
        QByteArray module;
        QString backup; // below the backup root
        QByteArray earlierBackup;
    };
    // Slashes turn into dashes while the dots beside them stay: "../../escape" gives
    // "..-..-escape". A name of dots alone would still mean a parent folder, so there the dots
    // change as well and ".." gives "--".
    const Case cases[] = {
        {"module without version resource", petest::BuildPe({}).Bytes, "JACIC_CheckHash.dll", {}},
        {"an earlier backup of the same version is replaced", ModuleOfVersion("1.0.0.0"),
         "1.0.0.0/JACIC_CheckHash.dll", "the earlier backup"},
        {"a version that names other folders stays one folder",
         ModuleOfVersion("../../escape"),
         "..-..-escape/JACIC_CheckHash.dll",
         {}},
        {"a version of dots only", ModuleOfVersion(".."), "--/JACIC_CheckHash.dll", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::IsolatedHome caseHome;
        const QString backupRoot = caseHome.Path() + "/CommonAppData/Morvi/JassicDllBackup";
        // The empty version leaves the install without a module, and the case's own bytes are then
        // written in its place.
        const TOstrabelInstall a = MakeInstall(caseHome.Path(), {"A", "18.0.0.0", ""});
        testsupport::WriteFileBytes(ModulePath(a), c.module);
        if (!c.earlierBackup.isEmpty())
            testsupport::WriteFileBytes(backupRoot + "/" + c.backup, c.earlierBackup);
        const TOstra18AppArray apps = Found();
        ASSERT_EQ(apps.size(), 1u);
        // A module whose version is missing or is no number still counts as in need of the update,
        // unlike a missing module, which gives gusUnknown.
        ASSERT_EQ(apps[0]->UpdateStatus(), Status::gusNeedUpdate);

        TDLLUpdater updater;
        Run(updater, apps);
        EXPECT_FALSE(updater.Failed()) << updater.FailedMsg().toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(backupRoot + "/" + c.backup), c.module);
        EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), CarriedModule());
        // Nothing was put next to the backup root.
        EXPECT_EQ(
            QDir(caseHome.Path() + "/CommonAppData/Morvi").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"JassicDllBackup"});
    }
}

// The damaged install is the middle one of three: A shows that finished work stays, Z that nothing
// after the failure is touched.
TEST_F(DllUpdater, TheFirstFailingInstallEndsTheRun) {
    struct Case {
        const char* what;
        std::function<void(const TOstrabelInstall&)> damage;
        QString message; // %1: the damaged install's folder
    };
    const Case cases[] = {
        {"install folder gone", [](const TOstrabelInstall& i) { QDir(i.Folder()).removeRecursively(); },
         "EInnerError raised : directory not found : %1/"},
        {"module gone", [](const TOstrabelInstall& i) { QFile::remove(ModulePath(i)); },
         "EInnerError raised : dll not found : JACIC_CheckHash.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::IsolatedHome caseHome;
        const TOstrabelInstall a = MakeInstall(caseHome.Path(), {"A", "18.0.3.0", "1.0.0.0"});
        const TOstrabelInstall b = MakeInstall(caseHome.Path(), {"B", "18.0.2.0", "1.0.0.0"});
        const TOstrabelInstall z = MakeInstall(caseHome.Path(), {"Z", "18.0.1.0", "1.0.0.0"});
        const TOstra18AppArray apps = Found();
        ASSERT_EQ(apps.size(), 3u);
        // The damage comes after the search, so B still has the status gusNeedUpdate and the
        // updater has to notice the loss itself.
        c.damage(b);

        TDLLUpdater updater;
        Run(updater, apps);
        EXPECT_TRUE(updater.Failed());
        EXPECT_EQ(updater.FailedMsg(), QString(c.message).replace("%1", b.Folder()));
        EXPECT_EQ(apps[0]->UpdateStatus(), Status::gusJustUpdated);
        EXPECT_EQ(apps[1]->UpdateStatus(), Status::gusUpdateFailed);
        EXPECT_EQ(apps[2]->UpdateStatus(), Status::gusNeedUpdate);
        EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), CarriedModule());
        EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(z)), ModuleOfVersion("1.0.0.0"));
        const QString log = LogText();
        // The log words the same failure differently, so the 21 characters of "EInnerError raised
        // : " are cut off and the rest is put into the log's form. "EInnerError raised : dll not
        // found : JACIC_CheckHash.dll" is thus looked for as "EInnerError Raised ( dll not found :
        // JACIC_CheckHash.dll ) )".
        EXPECT_TRUE(log.contains("\tTDLLUpdater is Failed. ( EInnerError Raised ( " +
                                 updater.FailedMsg().mid(QString("EInnerError raised : ").size()) +
                                 " ) )\r\n"))
            << log.toStdString();
    }
}

TEST_F(DllUpdater, AFailedCopyPutsTheOldModuleBack) {
    const TOstrabelInstall a = MakeInstall(home.Path(), {"A", "18.0.0.0", "1.0.0.0"});
    const QString module = ModulePath(a);
    const QString backup = BackupRoot() + "/1.0.0.0/JACIC_CheckHash.dll";
    // %1: the extracted module, %2: the install's module, %3: its backup.
    const QString copyFailed = "EInnerError raised : copy new dll failed.(%1 → %2)";
    // An ordinary exception from the write must come out as the updater's own copy message; "disk
    // full" appears in none of the expected texts.
    const auto fail = [](TInjectedUpdater&, const QByteArray&, const QString&) {
        throw std::runtime_error("disk full");
    };
    struct Case {
        const char* what;
        std::function<void(const QString& extracted)> before;
        TInjectedUpdater::THook write;
        QString message;
        bool restored;
    };
    // Two cases damage the extracted module and still pass the failing write. Their messages
    // differ from copyFailed, which shows that the extracted module is checked before the write is
    // reached. In the last case the restore fails as well, and its message takes the place of the
    // copy message.
    const Case cases[] = {
        {"the copy fails", [](const QString&) {}, fail, copyFailed, true},
        {"a file appears where the module goes", [](const QString&) {},
         [](TInjectedUpdater& self, const QByteArray& bytes, const QString& target) {
             // The real write must refuse a target that already exists. The restore then has to
             // put the old module over this file, since the test expects the old bytes and no
             // extra file.
             testsupport::WriteFileBytes(target, "intruder");
             self.BaseWrite(bytes, target);
         },
         copyFailed, true},
        {"the extracted module was changed",
         [](const QString& extracted) { testsupport::WriteFileBytes(extracted, "changed"); }, fail,
         "EInnerError raised : new dll digest mismatch. (%1)", true},
        {"the extracted module is gone", [](const QString& extracted) { QFile::remove(extracted); }, fail,
         "EInnerError raised : エラー メッセージ", true},
        {"the backup is gone too", [](const QString&) {},
         [&](TInjectedUpdater&, const QByteArray&, const QString&) {
             // Removed at the moment of the write, when the backup has been made and is the copy
             // the restore needs.
             QFile::remove(backup);
             throw std::runtime_error("disk full");
         },
         "EInnerError raised : restore dll failed. (%3 → %2)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may have changed or deleted the extracted module, so each one starts from a fresh
        // extraction. The path is read after Setup for the same reason.
        TJacicDll::Cleanup();
        TJacicDll::Setup();
        const QString extracted = TJacicDll::DllPath();
        // Puts the old module back for each case, as the last one may have left none and the
        // search must find an outdated module.
        testsupport::WriteFileBytes(module, ModuleOfVersion("1.0.0.0"));
        const TOstra18AppArray apps = Found();
        c.before(extracted);

        TInjectedUpdater updater(c.write);
        Run(updater, apps);
        EXPECT_TRUE(updater.Failed());
        // Uses replace and not arg, because arg fills the lowest marker present: in "(%3 → %2)"
        // the first argument would land in %2. With replace, a marker that the message lacks is
        // simply passed over.
        EXPECT_EQ(updater.FailedMsg(),
                  QString(c.message).replace("%1", extracted).replace("%2", module).replace("%3", backup));
        EXPECT_EQ(apps[0]->UpdateStatus(), Status::gusUpdateFailed);
        if (c.restored) {
            EXPECT_EQ(testsupport::ReadFileBytes(module), ModuleOfVersion("1.0.0.0"));
            EXPECT_EQ(FolderFiles(a), InstallFiles);
            EXPECT_TRUE(LogText().contains("\tTDLLUpdater\trestore dll successed. (" + backup + " → " +
                                           module + ")\r\n"));
        }
    }
}

// A stop request takes effect between installs. A is completed although the request comes before
// its write, B keeps its old module and status, and the run counts as aborted, not failed.
TEST_F(DllUpdater, AStopRequestFinishesTheInstallInHand) {
    const TOstrabelInstall a = MakeInstall(home.Path(), {"A", "18.0.2.0", "1.0.0.0"});
    const TOstrabelInstall b = MakeInstall(home.Path(), {"B", "18.0.1.0", "1.0.0.0"});
    const TOstra18AppArray apps = Found();
    TInjectedUpdater updater([](TInjectedUpdater& self, const QByteArray& bytes, const QString& target) {
        // Asked for before the write, so the copy of A runs with the request already pending.
        self.Terminate();
        self.BaseWrite(bytes, target);
    });
    Run(updater, apps);
    EXPECT_FALSE(updater.Failed());
    EXPECT_EQ(apps[0]->UpdateStatus(), Status::gusJustUpdated);
    EXPECT_EQ(apps[1]->UpdateStatus(), Status::gusNeedUpdate);
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), CarriedModule());
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(b)), ModuleOfVersion("1.0.0.0"));
    const QString log = LogText();
    EXPECT_TRUE(log.contains("\tTDLLUpdater\taborted.\r\n"));
    EXPECT_FALSE(log.contains("finished."));
}

// When the backup folder can't be had, the run must fail before the installed module is touched.
TEST_F(DllUpdater, ABackupPlaceThatIsNotOursIsRefused) {
    // Lives outside the cases and is the link's goal; it must stay empty, which shows that nothing
    // was written through the link.
    const testsupport::TempDir elsewhere;
    struct Case {
        const char* what;
        std::function<void(const QString& backupRoot)> prepare;
        const char* environment; // set empty, or null
        QString message;
    };
    const Case cases[] = {
        {"backup folder is a link to another folder",
         [&](const QString& root) {
             // The parent folder has to exist first, since making a link creates no folders.
             QDir().mkpath(QFileInfo(root).path());
             QFile::link(elsewhere.Path(), root);
         },
         nullptr, "EInnerError raised : create dir failed. (%1/1.0.0.0)"},
        {"no all-users folder", [](const QString&) {}, "TARVISOL_COMMON_APPDATA_DIR",
         "EInnerError raised : get common app data path failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::IsolatedHome caseHome;
        const QString backupRoot = caseHome.Path() + "/CommonAppData/Morvi/JassicDllBackup";
        const TOstrabelInstall a = MakeInstall(caseHome.Path(), {"A", "18.0.0.0", "1.0.0.0"});
        c.prepare(backupRoot);
        // The search runs before the variables are emptied, so that only the updater meets the
        // missing folder.
        const TOstra18AppArray apps = Found();
        // Declared after caseHome, so they end before it does. HOME is emptied along with the
        // named variable, so that neither gives a folder to work with.
        std::optional<testsupport::ScopedEnv> env, noHome;
        if (c.environment) {
            env.emplace(c.environment, QString());
            noHome.emplace("HOME", QString());
        }
        TDLLUpdater updater;
        Run(updater, apps);
        EXPECT_EQ(updater.FailedMsg(), QString(c.message).replace("%1", backupRoot));
        EXPECT_EQ(apps[0]->UpdateStatus(), Status::gusUpdateFailed);
        EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), ModuleOfVersion("1.0.0.0"));
        EXPECT_TRUE(QDir(elsewhere.Path()).isEmpty());
    }
}

// A rename can't cross file systems, so with the install on one volume and the backup on another
// the old module has to be copied over and removed.
TEST_F(DllUpdater, BacksUpAcrossVolumes) {
    QTemporaryDir other(QStringLiteral("/dev/shm/updater-test-XXXXXX"));
    // Backups lie below home, so that is the volume to differ from. The test is skipped where the
    // folder can't be made or both paths are on one device, as it would then prove nothing.
    if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(home.Path()).device())
        GTEST_SKIP() << "no second volume here";
    const TOstrabelInstall a = MakeInstall(other.path(), {"A", "18.0.0.0", "1.0.0.0"});
    const TOstra18AppArray apps = Found();
    TDLLUpdater updater;
    Run(updater, apps);
    EXPECT_FALSE(updater.Failed()) << updater.FailedMsg().toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), CarriedModule());
    EXPECT_EQ(testsupport::ReadFileBytes(BackupRoot() + "/1.0.0.0/JACIC_CheckHash.dll"),
              ModuleOfVersion("1.0.0.0"));
    // The module must be alone in the folder, with no partial or temporary file left from the copy
    // between volumes.
    EXPECT_EQ(QDir(BackupRoot() + "/1.0.0.0").entryList(QDir::Files), QStringList{"JACIC_CheckHash.dll"});
}

} // namespace
