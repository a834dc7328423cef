// The carried module: extracted into a temporary folder of its own at start,
// read for its version, and removed at the end.

#include "updater/UnitJacicDll.h"

#include "UpdaterFixtures.h"

#include "VersionInfo/UnitVersionInfo.h"
#include "album/UnitOstra18Utils.h"
#include "platform/DateUtils.h"

#include "PeImageBuilder.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using testsupport::IsolatedHome;

// Drives TJacicDll through Setup, its getters and Cleanup, and looks at what each step leaves on
// disk. The calls go to the class and not to an object, so the path, version and folder of one run
// stay until Cleanup. TearDown therefore cleans up after each test, also after one that stopped
// early, while the isolated home with the temporary folder still exists. The cases cover a good
// extraction, a folder name that is already taken, and modules or folders that make Setup throw.
class JacicDll : public ::testing::Test {
protected:
    void TearDown() override {
        TJacicDll::Cleanup();
        // A null date-time takes the place of the pinned one, so a test's fixed second does not
        // reach the next test.
        SetNowForTesting(QDateTime());
    }
    IsolatedHome home;
};

TEST_F(JacicDll, ExtractsTheCarriedModuleIntoAnOwnerOnlyFolder) {
    SetNowForTesting(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    TJacicDll::Setup();

    const QString temp = TJacicDll::TempDir();
    EXPECT_EQ(QFileInfo(temp).absolutePath(), QDir(qEnvironmentVariable("TMPDIR")).absolutePath());
    // The pinned clock gives the stamp: 2026-03-04 05:06:07 becomes 20260304050607. After the last
    // dash at least one more character must follow, whatever it is.
    EXPECT_TRUE(QRegularExpression("^MorviJacicDllTemp-20260304050607-.+$")
                    .match(QFileInfo(temp).fileName())
                    .hasMatch())
        << temp.toStdString();
    // The mask keeps the owner (0x7000), group (0x0070) and other (0x0007) bits. It drops 0x0700,
    // where Qt repeats the rights of the current user. What remains must be the owner's three bits
    // alone.
    EXPECT_EQ(QFile::permissions(temp) & QFile::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(TJacicDll::DllPath(), temp + "/JACIC_CheckHash.dll");
    const QByteArray carried = updatertest::CarriedModule();
    EXPECT_EQ(testsupport::ReadFileBytes(TJacicDll::DllPath()), carried);
    // The digest is compared as the raw 32 bytes of SHA-256, not as hex text.
    EXPECT_EQ(TJacicDll::DllDigest(), QCryptographicHash::hash(carried, QCryptographicHash::Sha256));
    // The main program starts the updater for modules older than this one: the
    // carried module must not be older, or the updater would call them up to date.
    EXPECT_FALSE(TJacicDll::DllVersion().isEmpty());
    EXPECT_FALSE(IsOlderVersion(TJacicDll::DllVersion(), Ostra18Names::RequiredJacicDllVersion))
        << TJacicDll::DllVersion().toStdString();

    // TearDown calls Cleanup once more after this, so a second call with nothing left to remove
    // has to be harmless.
    TJacicDll::Cleanup();
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(TJacicDll::DllPath(), "");
    EXPECT_EQ(TJacicDll::DllVersion(), "");
}

TEST_F(JacicDll, NeverTakesAFolderMadeBeforehand) {
    SetNowForTesting(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // Someone who knows the naming rule prepares the folder of that second.
    const QString planted = qEnvironmentVariable("TMPDIR") + "/MorviJacicDllTemp-20260304050607";
    ASSERT_TRUE(QDir().mkpath(planted));
    testsupport::WriteFileBytes(planted + "/JACIC_CheckHash.dll", "planted");

    TJacicDll::Setup();
    EXPECT_NE(TJacicDll::TempDir(), planted);
    // The slash matters: the real folder's name starts with the planted name and goes on with a
    // dash, so a bare prefix check would match it too.
    EXPECT_FALSE(TJacicDll::DllPath().startsWith(planted + "/"));
    EXPECT_EQ(testsupport::ReadFileBytes(planted + "/JACIC_CheckHash.dll"), "planted");

    // A second run in the same second gets a folder of its own too.
    const QString first = TJacicDll::TempDir();
    TJacicDll::Cleanup();
    TJacicDll::Setup();
    const QString second = TJacicDll::TempDir();
    EXPECT_NE(second, planted);
    TJacicDll::Cleanup();
    // Cleanup may remove just the folders that Setup made; the planted one has to outlive both
    // runs.
    EXPECT_TRUE(QFileInfo::exists(planted));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(JacicDll, AModuleThatCannotBeExtractedIsAFailure) {
    const testsupport::TempDir sources;
    const QString noVersion = sources.File("noversion.dll");
    testsupport::WriteFileBytes(noVersion, petest::BuildPe({}).Bytes);
    const QString notPe = sources.File("text.dll");
    testsupport::WriteFileBytes(notPe, "not a module");
    const QString empty = sources.File("empty.dll");
    testsupport::WriteFileBytes(empty, "");
    const QString fileAsTemp = sources.File("file");
    // A plain file stands where a folder is needed. Making a folder below it fails whatever rights
    // the user has, so the case also holds for root.
    testsupport::WriteFileBytes(fileAsTemp, "x");

    struct Case {
        const char* what;
        QString resource;
        QString tmpdir; // empty: the home's
        QString message;
    };
    const Case cases[] = {
        {"missing resource", ":/updater/NoSuchModule", "", "extract dll failed. (%1/JACIC_CheckHash.dll)"},
        {"empty resource", empty, "", "extract dll failed. (%1/JACIC_CheckHash.dll)"},
        {"module without version resource", noVersion, "", "dll version not found. (%1/JACIC_CheckHash.dll)"},
        {"no module at all", notPe, "", "dll version not found. (%1/JACIC_CheckHash.dll)"},
        {"temporary folder cannot be made", TJacicDll::ResourceName, fileAsTemp + "/tmp",
         "create temp dir failed. (" + fileAsTemp + "/tmp/MorviJacicDllTemp-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The optional lives to the end of the loop body, so Setup and Cleanup of one case see the
        // same TMPDIR, and the old value is back for the next case.
        std::optional<testsupport::ScopedEnv> tmp;
        if (!c.tmpdir.isEmpty())
            tmp.emplace("TMPDIR", c.tmpdir);
        try {
            TJacicDll::Setup(c.resource);
            ADD_FAILURE() << "no failure";
        } catch (const TJacicDll::EInnerError& e) {
            // TempDir is asked after the throw, so it must still name the folder of the failed
            // run. The comparison is by prefix because the last case cannot know the end of the
            // folder's name.
            EXPECT_TRUE(e.Message().startsWith(QString(c.message).replace("%1", TJacicDll::TempDir())))
                << e.Message().toStdString();
        }
        EXPECT_EQ(TJacicDll::DllPath(), "");
        EXPECT_EQ(TJacicDll::DllVersion(), "");
        const QString temp = TJacicDll::TempDir();
        TJacicDll::Cleanup();
        // An empty path is accepted for a run that failed before it had a folder; otherwise the
        // folder must be gone.
        EXPECT_TRUE(temp.isEmpty() || !QFileInfo::exists(temp));
    }
}

} // namespace
