/*
 * Checks the platform layer's text, path, file, number and date helpers against literal expected
 * results. Most cases are plain calls, but a few depend on state outside them: a temporary folder
 * for renaming, the TZ variable for the zone, and a clock that can be fixed. Cases that change TZ
 * call tzset afterwards, because the C library goes on using the zone it read last.
 */
#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Format, PlatformSpecifiers) {
    EXPECT_EQ(Format(u"%s Raised in %s. ( %s )", {"EOSError", "Step", "msg"}), "EOSError Raised in Step. ( msg )");
    // The precision is the least number of digits, so 7 is padded to eight; the minus flag has no
    // width to act on.
    EXPECT_EQ(Format(u"%-.8d", {7}), "00000007");
    // The sign does not count towards the precision: -7 with three digits is -007, four characters
    // long.
    EXPECT_EQ(Format(u"%.3d|%5d|%-5d|", {-7, 42, 42}), "-007|   42|42   |");
    EXPECT_EQ(Format(u"%x %X %%", {255, 255}), "ff FF %");
    // The double nearest to 1.005 lies just below it, so two decimals give 1.00 and not 1.01.
    EXPECT_EQ(Format(u"%.2f %n", {1.005, 1234567.0}), "1.00 1,234,567.00");
    EXPECT_EQ(Format(u"%1:s %0:s", {"a", "b"}), "b a");
    EXPECT_EQ(Format(u"{\"errorCode\":%d}", {12002}), "{\"errorCode\":12002}");
    // An argument of the wrong kind and a missing argument both throw, rather than leaving a gap
    // in the text.
    EXPECT_THROW(Format(u"%d", {"text"}), EConvertError);
    EXPECT_THROW(Format(u"%s %s", {"one"}), EConvertError);
}

TEST(SysUtils, TrimRemovesControlsAndBlanks) {
    EXPECT_EQ(Trim(QStringLiteral(" \t a b \r\n")), "a b");
    EXPECT_EQ(TrimLeft(QStringLiteral("\x01x ")), "x ");
    EXPECT_EQ(TrimRight(QStringLiteral(" x\x1f")), " x");
    // The ideographic space is not trimmed, as the platform's Trim keeps it.
    EXPECT_EQ(Trim(QString::fromUtf16(u"\u3000x")), QString::fromUtf16(u"\u3000x"));
}

TEST(SysUtils, PathParts) {
    EXPECT_EQ(ExtractFileName(QStringLiteral("/a/b.c.txt")), "b.c.txt");
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/a/b.txt")), "/a/");
    EXPECT_EQ(ExtractFileDir(QStringLiteral("/a/b.txt")), "/a");
    // The dot belongs to the folder a.d, and a search for the last dot must stop at the path
    // delimiter.
    EXPECT_EQ(ExtractFileExt(QStringLiteral("/a.d/b")), "");
    EXPECT_EQ(ExtractFileExt(QStringLiteral("/a/b.JPG")), ".JPG");
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/a/b.jpg"), QStringLiteral(".xml")), "/a/b.xml");
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/a")), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/a/")), "/a");
    // The root keeps its delimiter, since without it the path would be empty.
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/")), "/");
}

TEST(SysUtils, RenameNeverReplacesAnExistingTarget) {
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("a"), "A");
    testsupport::WriteFileBytes(dir.File("b"), "B");
    // A plain POSIX rename would silently replace b, so the refusal and b's unchanged content are
    // both checked.
    EXPECT_FALSE(RenameFile(dir.File("a"), dir.File("b")));
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("b")), "B");
    EXPECT_TRUE(RenameFile(dir.File("a"), dir.File("c")));
}

TEST(SysUtils, IntegerConversions) {
    EXPECT_EQ(StrToIntDef(QStringLiteral(" 42 "), -1), 42);
    // The dollar sign marks hexadecimal: 1 * 16 + 15 = 31.
    EXPECT_EQ(StrToIntDef(QStringLiteral("$1F"), -1), 31);
    EXPECT_EQ(StrToIntDef(QStringLiteral("4x"), -1), -1);
    // Too large for 32 signed bits (at most 2147483647), so the default comes back and not a
    // wrapped number.
    EXPECT_EQ(StrToIntDef(QStringLiteral("3000000000"), -1), -1);
    EXPECT_THROW(StrToInt(QStringLiteral("")), EConvertError);
}

TEST(DateUtils, DaysSince1899AndFormatting) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), UnixDateDelta);
    const TDateTime dt = EncodeDateTime(2026, 3, 4, 5, 6, 7, 89);
    // Minutes are nn, because mm is the month: here mm gives 03 and nn gives 06.
    EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd hh:nn:ss.zzz", dt), "2026/03/04 05:06:07.089");
    EXPECT_EQ(FormatDateTime(u"yyyymmdd-hhnnss.zzz", dt), "20260304-050607.089");
    EXPECT_EQ(FormatDateTime(u"yymmddhhnnss", dt), "260304050607");
    EXPECT_EQ(FormatDateTime(u"\"at\" h:n", dt), "at 5:6");
}

TEST(DateUtils, TabletTimesAreJapanTimeWhateverTheZone) {
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        testsupport::ScopedEnv tz("TZ", QString::fromLatin1(zone));
        tzset();
        // 2021-01-01 00:00:00 UTC is 09:00 in Japan.
        const TDateTime dt = TabletUnixMsToDateTime(1609459200000LL);
        EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd hh:nn:ss", dt), "2021/01/01 09:00:00");
        EXPECT_EQ(DateTimeToTabletUnixMs(dt), 1609459200000LL);
    }
    tzset();
}

// The conversions that read the zone once give what Qt's give, also around a
// change to summer time and before 1970.
TEST(DateUtils, LocalTimesOfUnixTimesAgreeWithQt) {
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        testsupport::ScopedEnv tz("TZ", QString::fromLatin1(zone));
        tzset();
        // The second and third values are the last millisecond before and the first of Berlin's
        // summer time in 2024: local time jumps from 01:59:59.999 to 03:00. The negative one lies
        // about 14 days before 1970.
        for (const int64_t unixMs : {1609459200123LL, 1711846799999LL, 1711846800000LL, -1234567890LL, 0LL}) {
            SCOPED_TRACE(unixMs);
            const TDateTime local = UnixMsToLocalDateTime(unixMs);
            EXPECT_DOUBLE_EQ(local, QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(unixMs).toLocalTime()));
            int64_t back = 0;
            ASSERT_TRUE(LocalDateTimeToUnixMs(local, back));
            EXPECT_EQ(back, unixMs);
        }
    }
    tzset();
}

TEST(DateUtils, FixedClockForTests) {
    SetNowForTesting(QDateTime(QDate(2026, 12, 17), QTime(8, 30)));
    EXPECT_EQ(FormatDateTime(u"yyyymmddhhnnss", Now()), "20261217083000");
    SetNowForTesting(QDateTime());
    EXPECT_GT(Now(), EncodeDateTime(2020, 1, 1));
}

} // namespace
