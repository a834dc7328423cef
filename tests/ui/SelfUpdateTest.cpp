/*
 * Tests how a downloaded installer is started: a flag and a path, both shared by the whole
 * program, decide whether a shell script is written beside the installer and run. That script
 * calls the installer with its silent switches, then deletes the installer and itself. The
 * installer here is a small script that leaves its switches in a marker file, and since it runs in
 * a process of its own the tests wait for that file. Each test sets flag and path before the
 * start, and TearDown() resets them.
 */
#include "ui/UnitProgramStartup.h"

#include "foundation/UnitAppConfig.h"

#include "Log/UnitCorvelLogFile.h"

#include "ScopedLog.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class SelfUpdate : public ::testing::Test {
protected:
    void TearDown() override {
        SetUpdateOnExit(false);
        SetUpdateInstallerPath({});
        EndLogFile();
    }

    // A stand-in installer: records its switches in the marker file (which
    // appears complete) and is not executable, as a download arrives.
    QString WriteInstaller(const QString& folder, const QString& name) const {
        const QString path = folder + "/" + name;
        testsupport::WriteFileBytes(path, ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Marker() +
                                           ".tmp' && mv '" + Marker() + ".tmp' '" + Marker() + "'\n")
                                              .toUtf8());
        // The script calls the installer directly by its path, so the code under test has to make
        // it executable first.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    QString Marker() const { return outside.File("installer-ran"); }

    // The marker lies in a second folder, so that the download folder can be checked for leftovers
    // by itself.
    testsupport::TempDir downloads;
    testsupport::TempDir outside;
};

TEST_F(SelfUpdate, ScriptQuotesBothPaths) {
    const QString installer = "/tmp/a b/it's setup.run";
    // Inside single quotes a shell takes everything literally except the quote itself, so each
    // quote in a path becomes '\'': close, escaped quote, open again.
    EXPECT_EQ(AutoUpdateScriptText(installer, "/tmp/a b/it's setup.sh"),
              "'/tmp/a b/it'\\''s setup.run' /VERYSILENT /AUTOUPDATE\n"
              "rm -f -- '/tmp/a b/it'\\''s setup.run'\n"
              "rm -f -- '/tmp/a b/it'\\''s setup.sh'\n");
}

TEST_F(SelfUpdate, ScriptRunsTheInstallerAndRemovesBothWhateverThePath) {
    // Each name holds characters that a shell would act on if the path were not quoted; a command
    // that did run would leave a file called pwned, looked for below.
    const QStringList folders = {
        "100% done %TEMP%",
        "it's \"quoted\"",
        QString::fromUtf16(u"ダウンロード 済み"),
        "$HOME and $(touch pwned)",
        "`touch pwned` & | ; < > * ?",
        "-starts with a dash",
        "line\nbreak",
    };
    for (const QString& name : folders) {
        SCOPED_TRACE(name.toStdString());
        // The marker of the round before would end the wait at once, before this round's installer
        // has run.
        QFile::remove(Marker());
        const QString folder = downloads.File(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString installer = WriteInstaller(folder, "setup 1.run");
        const QString script = folder + "/setup 1.sh";
        SetUpdateOnExit(true);
        SetUpdateInstallerPath(installer);

        ASSERT_TRUE(StartRequestedSelfUpdate());
        // The script removes itself in its last line, after the installer, so once it is gone the
        // installer's own removal has been tried too.
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return QFile::exists(Marker()) && !QFile::exists(script); }));
        EXPECT_EQ(testsupport::ReadFileBytes(Marker()), "/VERYSILENT\n/AUTOUPDATE\n");
        EXPECT_FALSE(QFile::exists(installer));
        EXPECT_TRUE(QDir(folder).isEmpty());
        EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));
        EXPECT_FALSE(QFile::exists(folder + "/pwned"));
    }
}

TEST_F(SelfUpdate, InstallerThatIsAScriptKeepsItsName) {
    const QString installer = WriteInstaller(downloads.Path(), "setup.sh");
    const QByteArray content = testsupport::ReadFileBytes(installer);
    SetUpdateOnExit(true);
    SetUpdateInstallerPath(installer);
    ASSERT_TRUE(WriteAutoUpdateBatch());
    // An installer already called setup.sh would share its name with the script, so the script
    // becomes setup.sh.sh and the installer is not overwritten.
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return QFile::exists(Marker()) && !QFile::exists(installer + ".sh"); }));
    EXPECT_EQ(testsupport::ReadFileBytes(Marker()), "/VERYSILENT\n/AUTOUPDATE\n");
    EXPECT_FALSE(QFile::exists(installer));
}

TEST_F(SelfUpdate, NothingStartsWithoutARequestAndAnInstaller) {
    const QString installer = WriteInstaller(downloads.Path(), "setup.run");
    struct Case {
        const char* name;
        bool flag;
        QString path;
    };
    // Each case lacks one condition: the flag, the path, or the file that the path names.
    const std::vector<Case> cases = {
        {"no request", false, installer},
        {"download failed: no path", true, ""},
        {"installer gone", true, downloads.File("gone.run")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpdateOnExit(c.flag);
        SetUpdateInstallerPath(c.path);
        EXPECT_FALSE(StartRequestedSelfUpdate());
        // The listing must be unchanged, which shows that no script was written before the
        // refusal.
        EXPECT_EQ(QDir(downloads.Path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                  QStringList{"setup.run"});
    }
}

TEST_F(SelfUpdate, ScriptThatCannotBeWrittenIsLogged) {
    // Must exist before the start, so that the message of the failed write is caught.
    testsupport::ScopedLog runLog;
    const QString installer = WriteInstaller(downloads.Path(), "setup.run");
    ASSERT_TRUE(QDir().mkpath(downloads.File("setup.sh/occupied"))); // a folder holds the script's name
    SetUpdateOnExit(true);
    SetUpdateInstallerPath(installer);
    EXPECT_FALSE(StartRequestedSelfUpdate());
    const QString log = runLog.Text();
    EXPECT_TRUE(
        log.contains("WriteAutoUpdateBatch\t" + downloads.File("setup.sh") + " could not be written."));
    // Deleting the installer is the script's work, so without a script it stays where it is.
    EXPECT_TRUE(QFile::exists(installer));
}

} // namespace
