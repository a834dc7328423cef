/*
 * Checks how a bookshelf's NetProf.dat tells which PC uses or locks the shelf, and how this PC
 * adds and removes its own lock entry. The tests write the profile's exact bytes, call
 * TOstrabelNetProfUtils on the folder, and compare the results and the bytes left in the file. PC
 * names appear in the profile as hexadecimal ids, so the ids at the top feed nearly all the cases.
 * The tests that may have to wait for the file first create a TFastOstrabelWaits, which shortens
 * the pauses but adds up their full length.
 */
#include "album/UnitOstrabelNetProf.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "OstrabelTestWaits.h"
#include "TestSupport.h"
#include "platform/CodePage.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The ids of this PC and of two others ("B-PC" and "設計PC").
const QString Own = TOstrabelNetProfUtils::LocalPCId();
// Two hex digits stand for one byte of the name: 42 2d 50 43 is "B-PC".
const QString Other = QStringLiteral("422d5043");
const QString Designer = QStringLiteral("90dd8c7650") + QStringLiteral("43");

QByteArray Ansi(const QString& text) {
    return UnicodeToAnsi(text);
}

// The two bytes in front are the little-endian byte order mark, which sets such a profile apart
// from one in the system code page.
QByteArray Utf16(const QString& text) {
    return QByteArray("\xFF\xFE") + testsupport::Utf16Le(text);
}

TEST(OstrabelNetProf, PCIds) {
    EXPECT_EQ(TOstrabelNetProfUtils::EncodePCId("ABC"), "414243");
    EXPECT_EQ(TOstrabelNetProfUtils::EncodePCId("設計PC"), Designer);
    EXPECT_EQ(Own, TOstrabelNetProfUtils::EncodePCId(GetLocalComputerName()));
    // Decoding takes digits in either letter case. An odd last digit is dropped (41424 gives AB),
    // a zero byte ends the name (410042 gives A), and text that is not hexadecimal comes back
    // unchanged.
    const std::pair<QString, QString> decoded[] = {
        {"414243", "ABC"}, {Designer, "設計PC"}, {"4A4b", "JK"},   {"41424", "AB"}, {"410042", "A"},
        {"", ""},          {"41zz", "41zz"},     {"設計", "設計"},
    };
    for (const auto& [id, name] : decoded) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(TOstrabelNetProfUtils::DecodePCId(id), name);
    }
}

TEST(OstrabelNetProf, WhoUsesOrLocksTheBookShelf) {
    TFastOstrabelWaits waits;
    TempDir shelf;
    const QString profile = shelf.File("NetProf.dat");
    struct Case {
        const char* what;
        std::optional<QByteArray> file;
        bool locked;
        QString usingPC, lockingPC;
    };
    // Where several PCs use the shelf, the empty entry and this PC's own id are passed over and
    // the first foreign id is reported: 設計PC from entry 2, not B-PC from entry 3. A profile that
    // cannot be read counts as locked, but with no PC to name.
    const Case cases[] = {
        {"no profile", std::nullopt, false, "", ""},
        {"only this PC uses it", Ansi("[USED]\r\n1=" + Own + "\r\n"), false, "", ""},
        {"this PC's id in other letter case",
         Ansi("[USED]\r\n1=" + Own.toUpper() + "\r\n[LOCK]\r\nCAN'T_OPEN=" + Own.toUpper() + "\r\n"), false,
         "", ""},
        {"another PC uses it",
         Ansi("[USED]\r\nx=\r\n1=" + Own + "\r\n2=" + Designer + "\r\n3=" + Other + "\r\n"), true, "設計PC",
         ""},
        {"another PC locks it", Utf16("[LOCK]\r\nCAN'T_OPEN=" + Other + "\r\n"), true, "", "B-PC"},
        {"used and locked", Utf16("[USED]\r\n1=" + Other + "\r\n[LOCK]\r\nCAN'T_OPEN=" + Designer + "\r\n"),
         true, "B-PC", "設計PC"},
        {"an empty lock", Ansi("[LOCK]\r\nCAN'T_OPEN=\r\n"), false, "", ""},
        {"an empty profile cannot be read: in use", QByteArray(), true, "", ""},
        {"a profile far too large to be one: in use", QByteArray(2 * 1024 * 1024, 'x'), true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile of the case before must go, or the case without a file would find it.
        QFile::remove(profile);
        if (c.file)
            WriteFileBytes(profile, *c.file);
        // Both names start with old text, so a call that leaves them untouched when nobody is
        // found would fail.
        QString usingPC = "stale", lockingPC = "stale";
        EXPECT_EQ(TOstrabelNetProfUtils::IsLocked(shelf.Path(), usingPC, lockingPC), c.locked);
        EXPECT_EQ(usingPC, c.usingPC);
        EXPECT_EQ(lockingPC, c.lockingPC);
    }
    QString usingPC, lockingPC;
    EXPECT_FALSE(TOstrabelNetProfUtils::IsLocked(QString(), usingPC, lockingPC));
}

TEST(OstrabelNetProf, AProfileHeldOpenCountsAsInUse) {
    TFastOstrabelWaits waits;
    TempDir shelf;
    WriteFileBytes(shelf.File("NetProf.dat"), Ansi("[USED]\r\n1=" + Own + "\r\n"));
    // The album program of another session has it open for itself alone.
    TFileStream holder(shelf.File("NetProf.dat"), FileMode::fmOpenReadWrite | FileMode::fmShareExclusive);
    QString usingPC, lockingPC;
    EXPECT_TRUE(TOstrabelNetProfUtils::IsLocked(shelf.Path(), usingPC, lockingPC));
    // Thirty opens, 100 ms apart.
    EXPECT_EQ(waits.SleptMs(), 29 * 100);
    // The sum is set back so that TryLock's own wait is measured alone. Thirty tries have 29
    // pauses between them, 2900 ms in the sum, while the test really sleeps 2 ms for each (100 /
    // 50).
    waits.ResetSlept();
    EXPECT_FALSE(TOstrabelNetProfUtils::TryLock(shelf.Path(), usingPC, lockingPC));
    EXPECT_EQ(waits.SleptMs(), 29 * 100);
    EXPECT_FALSE(TOstrabelNetProfUtils::UnLock(shelf.Path()));
}

TEST(OstrabelNetProf, LockAndUnlock) {
    TFastOstrabelWaits waits;
    TempDir shelf;
    const QString profile = shelf.File("NetProf.dat");
    const QString used = "[USED]\r\n1=" + Own + "\r\n";
    // A new section is set off by a blank line, hence the extra line break before [LOCK].
    // Unlocking takes out the entry but leaves that line and the section header, so the file does
    // not return to its first bytes.
    const QString locked = used + "\r\n[LOCK]\r\nCAN'T_OPEN=" + Own + "\r\n";
    struct Case {
        const char* what;
        QByteArray before;
        bool tryLock;
        bool wrote; // the lock entry is this call's own
        QByteArray afterTryLock;
        bool unLock;
        QByteArray afterUnLock;
    };
    const Case cases[] = {
        {"unlocked, in the system code page", Ansi(used), true, true, Ansi(locked), true,
         Ansi(used + "\r\n[LOCK]\r\n")},
        {"unlocked, in UTF-16", Utf16(used), true, true, Utf16(locked), true, Utf16(used + "\r\n[LOCK]\r\n")},
        // This PC's album program holds the lock: it stays that program's.
        {"locked by this PC already", Ansi(locked), true, false, Ansi(locked), true,
         Ansi(used + "\r\n[LOCK]\r\n")},
        {"locked by this PC in other letter case",
         Ansi(used + "\r\n[LOCK]\r\nCAN'T_OPEN=" + Own.toUpper() + "\r\n"), true, false,
         Ansi(used + "\r\n[LOCK]\r\nCAN'T_OPEN=" + Own.toUpper() + "\r\n"), true,
         Ansi(used + "\r\n[LOCK]\r\n")},
        {"an empty lock entry", Ansi("[LOCK]\r\nCAN'T_OPEN=\r\n"), true, true,
         Ansi("[LOCK]\r\nCAN'T_OPEN=" + Own + "\r\n"), true, Ansi("[LOCK]\r\n")},
        {"used by another PC", Ansi("[USED]\r\n1=" + Other + "\r\n"), false, false,
         Ansi("[USED]\r\n1=" + Other + "\r\n"), false, Ansi("[USED]\r\n1=" + Other + "\r\n")},
        {"locked by another PC", Ansi("[LOCK]\r\nCAN'T_OPEN=" + Other + "\r\n"), false, false,
         Ansi("[LOCK]\r\nCAN'T_OPEN=" + Other + "\r\n"), false,
         Ansi("[LOCK]\r\nCAN'T_OPEN=" + Other + "\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(profile, c.before);
        QString usingPC, lockingPC;
        // The flag starts as the opposite of the expected value, so TryLock has to set it in both
        // directions.
        bool wrote = !c.wrote;
        EXPECT_EQ(TOstrabelNetProfUtils::TryLock(shelf.Path(), usingPC, lockingPC, &wrote), c.tryLock);
        EXPECT_EQ(wrote, c.wrote);
        EXPECT_EQ(ReadFileBytes(profile), c.afterTryLock);
        // UnLock removes this PC's entry even where TryLock reported that it did not write it. A
        // caller that must leave another program's lock in place has to look at the flag first.
        EXPECT_EQ(TOstrabelNetProfUtils::UnLock(shelf.Path()), c.unLock);
        EXPECT_EQ(ReadFileBytes(profile), c.afterUnLock);
    }

    // Without a lock entry nothing is unlocked or written.
    WriteFileBytes(profile, Ansi(used));
    // A profile without a lock by this PC gives false, whether the entry is missing or empty,
    // while a missing profile further down gives true.
    EXPECT_FALSE(TOstrabelNetProfUtils::UnLock(shelf.Path()));
    WriteFileBytes(profile, Ansi("[LOCK]\r\nCAN'T_OPEN=\r\n"));
    EXPECT_FALSE(TOstrabelNetProfUtils::UnLock(shelf.Path()));
    EXPECT_EQ(ReadFileBytes(profile), Ansi("[LOCK]\r\nCAN'T_OPEN=\r\n"));

    // No profile: nothing to lock, nothing made.
    QFile::remove(profile);
    QString usingPC, lockingPC;
    bool wrote = true;
    // Success does not mean that a lock entry exists: without a profile TryLock returns true and
    // sets the flag to false.
    EXPECT_TRUE(TOstrabelNetProfUtils::TryLock(shelf.Path(), usingPC, lockingPC, &wrote));
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(TOstrabelNetProfUtils::UnLock(shelf.Path()));
    EXPECT_FALSE(QFile::exists(profile));
}

} // namespace
