// The program body, run as the real TarvisolConnect executable in a home and
// runtime folder of its own.

#include "foundation/UnitBootUtils.h"

#include "platform/Registry.h"
#include "platform/WindowMessages.h"

#include "ProgramRunTest.h"
#include "TarvisolVersion.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(TARVISOL_BINARY_DIR "/TarvisolConnect");
const QString MainClass = QStringLiteral("TFirstMenuForm");
const QString Title = QString::fromUtf16(u"Tarvisolコネクト");
class ProgramBody : public testsupport::ProgramRunTest {
protected:
    QString LogFolder() const { return home.Path() + "/AppData/Morvi/TarvisolPad/Log"; }
    // The text of every run's log, oldest first.
    QStringList Logs() const { return testsupport::LogFolderTexts(LogFolder()); }

    TWindowHandle StartFirst() { return ProgramRunTest::StartFirst(Program, MainClass, Title); }
    int RunSecond(const QStringList& args) { return ProgramRunTest::RunSecond(Program, args); }
    void CloseFirst(const TWindowHandle& window) {
        TWindowMessage close;
        close.Msg = WindowMessage::WM_CLOSE;
        SendMessage(window, close);
        ExpectFirstEndsCleanly();
    }
};

TEST_F(ProgramBody, SecondInstanceHandsItsArgumentsToTheFirstAndEnds) {
    const TWindowHandle window = StartFirst();
    ASSERT_FALSE(window.IsNull());

    // Without arguments the second instance only brings the first to the front.
    EXPECT_EQ(RunSecond({}), 0);
    // A bookshelf path far longer than the old 511-unit limit arrives whole.
    const QString path = QString::fromUtf16(u"/ホーム/本棚 \"1\"/") + QString(600, u'写');
    EXPECT_EQ(RunSecond({"mode=createBlackboard", "path=" + path}), 0);
    const QString handedOver =
        "WM_COPYDATA\t\"mode=createBlackboard\",\"path=" + QString(path).replace("\"", "\"\"") + "\"";
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return !Logs().isEmpty() && Logs().first().contains(handedOver); }, 10000));
    EXPECT_EQ(EnumWindows().size(), 1);

    CloseFirst(window);
    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 3);
    EXPECT_EQ(logs[0].count("WM_COPYDATA"), 1);
    for (const QString& log : logs)
        ExpectCompleteRun(log);
}

TEST_F(ProgramBody, LockAndSocketOfAKilledInstanceAreTakenOver) {
    const TWindowHandle killed = StartFirst();
    ASSERT_FALSE(killed.IsNull());
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    const QString lockFile = runtime.Path() + "/tarvisol/" + TARVISOL_APP_ID + ".lock";
    ASSERT_TRUE(QFile::exists(lockFile));
    ASSERT_TRUE(QFile::exists(killed.Address()));

    const TWindowHandle window = StartFirst();
    ASSERT_FALSE(window.IsNull());
    EXPECT_NE(window, killed);
    EXPECT_FALSE(QFile::exists(killed.Address()));
    CloseFirst(window);
}

TEST_F(ProgramBody, TerminationEndsTheRunWithItsEndBanner) {
    ASSERT_FALSE(StartFirst().IsNull());
    first.terminate();
    ASSERT_NO_FATAL_FAILURE(ExpectFirstEndsCleanly());
    ASSERT_EQ(Logs().size(), 1);
    ExpectCompleteRun(Logs().first());
}

// Started where no window can be shown, the program says so in one line and
// ends its run properly instead of being aborted by the window system.
TEST_F(ProgramBody, WithoutAGraphicalSessionTheRunEndsWithAMessage) {
    ExpectRunWithoutGraphicalSession(Program, "TarvisolConnect", LogFolder());
}

TEST_F(ProgramBody, BootCommandGoesToTheOtherEditionUsedLater) {
    const double ownBoot = 45000.25, otherBoot = 45000.5;
    const QString other = home.Path() + "/other/connect";
    testsupport::WriteFileBytes(
        other, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Morvi\\Connect\\Boot", true));
        reg.WriteBinaryData(TARVISOL_APP_ID, QByteArray(reinterpret_cast<const char*>(&ownBoot), 8));
        reg.WriteBinaryData(TARVISOL_OTHER_EDITION_APP_ID,
                            QByteArray(reinterpret_cast<const char*>(&otherBoot), 8));
        TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(
            machine.OpenKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                TARVISOL_OTHER_EDITION_APP_ID + "_is1",
                            true));
        machine.WriteString("DisplayIcon", other);
    }

    EXPECT_EQ(RunSecond({"mode=registerPhoto", "path=/bks 1"}), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(other + ".args"); }, 10000));
    EXPECT_EQ(testsupport::ReadFileBytes(other + ".args"), "mode=registerPhoto\npath=/bks 1\n");
    // Handed over before its own start was recorded and before the lock was made.
    EXPECT_EQ(TBootUtils::ReadBootLog(TBootUtils::TConnectAppType::catQPad), ownBoot);
    EXPECT_FALSE(QFile::exists(runtime.Path() + "/tarvisol/" + TARVISOL_APP_ID + ".lock"));
    ASSERT_EQ(Logs().size(), 1);
    ExpectCompleteRun(Logs().first());
}

} // namespace
