/*
 * Checks the file helpers against real files in temporary folders, and the shell openers against a
 * handler that records URLs instead of launching anything. Expected failures go through ErrorOf,
 * which turns the raised error into text, so one comparison covers both that a call failed and
 * what it said. Times are compared as local TDateTime values, built from UTC where a file time is
 * involved. The shell handler outlives the call that sets it, so its test has to take it out
 * again.
 */
#include "FileFunctions/UnitFileFunctions.h"
#include "platform/Stream.h"

#include "ScopedLog.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// A UTC instant as the local TDateTime the conversions give.
TDateTime LocalOf(const QDateTime& utc) {
    return QDateTimeToDateTime(utc.toLocalTime());
}

// File time of 2020-01-02 03:04:05.678 UTC and 9 steps (0.9 microseconds).
constexpr uint64_t KnownFileTime = 132224078456780009ULL;

// Catches EFileFunctionsError alone: an exception of another type escapes and fails the test. A
// call that succeeds gives "no error", which no expected message equals.
QString ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EFileFunctionsError& e) {
        return e.Message();
    }
    return "no error";
}

TEST(FileFunctions, FileTimesConvertToTheMillisecond) {
    const QDateTime utc(QDate(2020, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeEx(TFileTime{KnownFileTime}), LocalOf(utc));
    // The way back cannot restore the 9 steps below the millisecond: ...6780009 comes back as
    // ...6780000.
    EXPECT_EQ(DateTimeToFileTimeEx(LocalOf(utc)).Value, KnownFileTime - 9);

    // File times count from 1601-01-01 UTC, so January 3 stays in range whatever the local zone
    // offset. The second value has the last millisecond of a day, where rounding up would change
    // the date, and the third stays clear of the year 10000 in every zone.
    for (const TDateTime dt : {EncodeDateTime(1601, 1, 3), EncodeDateTime(1999, 12, 31, 23, 59, 59, 999),
                               EncodeDateTime(9999, 12, 30, 12)}) {
        SCOPED_TRACE(dt);
        EXPECT_DOUBLE_EQ(FileTimeToDateTimeEx(DateTimeToFileTimeEx(dt)), dt);
    }
}

TEST(FileFunctions, TimesOutsideTheFileTimeRangeRaise) {
    struct Case {
        const char* name;
        std::function<void()> call;
        // The function name the message has to carry.
        const char* step;
    };
    // The three ways out of range: a file time far past the year 9999, a date before file times
    // begin, and NaN, which compares false with every bound and so slips through a plain range
    // check.
    const Case cases[] = {
        {"year 10000", [] { FileTimeToDateTimeEx(TFileTime{0x7FFFFFFFFFFFFFFFULL}); },
         "FileTimeToDateTimeEx"},
        {"year 1000", [] { DateTimeToFileTimeEx(EncodeDateTime(1000, 1, 1)); }, "DateTimeToFileTimeEx"},
        {"not a number", [] { DateTimeToFileTimeEx(std::nan("")); }, "DateTimeToFileTimeEx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.call),
                  QString("EConvertError Raised in %1. ( Invalid argument to date encode )").arg(c.step));
    }
}

TEST(FileFunctions, SetFileUpdateDateTime) {
    TempDir dir;
    const QString path = dir.File(QString::fromUtf16(u"写真.jpg"));
    testsupport::WriteFileBytes(path, "jpeg");
    const QDateTime before = QFileInfo(path).lastModified();

    // Nothing happens for 0 or less.
    EXPECT_EQ(SetFileUpdateDateTime(path, 0), 0);
    EXPECT_EQ(SetFileUpdateDateTime(path, -1.5), 0);
    EXPECT_EQ(QFileInfo(path).lastModified(), before);

    // The odd 11 milliseconds show that the time is not cut to whole seconds on its way to the
    // file.
    const TDateTime when = EncodeDateTime(2021, 6, 7, 8, 9, 10, 11);
    EXPECT_DOUBLE_EQ(SetFileUpdateDateTime(path, when), when);
    // A new QFileInfo, because an existing one may answer from the times it has cached.
    const QFileInfo info(path);
    EXPECT_EQ(info.lastModified(), DateTimeToQDateTime(when));
    EXPECT_EQ(info.lastRead(), DateTimeToQDateTime(when));
    // Read only after the times are compared, since reading a file can itself move its last access
    // time.
    EXPECT_EQ(testsupport::ReadFileBytes(path), "jpeg");

    const QString missing = dir.File("missing.jpg");
    EXPECT_EQ(ErrorOf([&] { SetFileUpdateDateTime(missing, when); }),
              QString::fromUtf8("EFileFunctionsError Raised in SetFileUpdateDateTime. ( "
                                "ファイルのオープンに失敗しました。( %1 ) )")
                  .arg(missing));
    // Opening the file to set its times must not create it.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_NE(ErrorOf([&] { SetFileUpdateDateTime(dir.Path(), when); }), "no error");

    // By the descriptor of a file held open: the same times, the same errors.
    const QString held = dir.File(QStringLiteral("held.jpg"));
    {
        rtl::TFileStream file(held, rtl::TFileStream::TNewPrivateFile{});
        // Written before the times are set, because a later write would move the modification time
        // again. The block then closes the file, and the checks below show that closing keeps the
        // times.
        file.WriteBuffer("jpeg", 4);
        EXPECT_EQ(SetOpenFileUpdateDateTime(file.Handle(), 0), 0);
        EXPECT_DOUBLE_EQ(SetOpenFileUpdateDateTime(file.Handle(), when), when);
    }
    EXPECT_EQ(QFileInfo(held).lastModified(), DateTimeToQDateTime(when));
    EXPECT_EQ(QFileInfo(held).lastRead(), DateTimeToQDateTime(when));
    // The descriptor variant reports its errors under the name SetFileUpdateDateTime too.
    EXPECT_TRUE(ErrorOf([&] { SetOpenFileUpdateDateTime(-1, when); })
                    .contains(QStringLiteral("Raised in SetFileUpdateDateTime.")));
}

TEST(FileFunctions, ShellOpenTakesLocalPathsAndWebPagesOnly) {
    testsupport::ScopedLog shellLog;
    std::vector<QUrl> opened;
    bool desktopTakesIt = true;
    // The handler refers to the locals above, so clearing desktopTakesIt further down changes its
    // answer without setting it again.
    SetShellOpenHandler([&](const QUrl& url) {
        opened.push_back(url);
        return desktopTakesIt;
    });
    struct Case {
        QString given;
        QUrl url; // empty: refused
    };
    // An absolute path becomes a file URL, yet a file URL given as text is refused. The scheme is
    // matched without regard to case, and a web address needs a host.
    const Case cases[] = {
        {QString::fromUtf16(u"/home/user/台帳.pdf"),
         QUrl::fromLocalFile(QString::fromUtf16(u"/home/user/台帳.pdf"))},
        {"https://example.com/help?id=1", QUrl("https://example.com/help?id=1")},
        {"HTTP://example.com/", QUrl("http://example.com/")},
        {"ftp://example.com/file", {}},
        {"file:///etc/passwd", {}},
        {"javascript:alert(1)", {}},
        {"relative/file.pdf", {}},
        {"https:///no-host", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        opened.clear();
        EXPECT_EQ(ShellOpen(c.given), !c.url.isEmpty());
        EXPECT_EQ(ShellOpenEx(c.given), !c.url.isEmpty());
        if (c.url.isEmpty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            // One entry from each of the two functions, in the same normalized form.
            EXPECT_EQ(opened, std::vector<QUrl>({c.url, c.url}));
        }
    }
    // A desktop without a launcher or browser: the caller learns it.
    desktopTakesIt = false;
    EXPECT_FALSE(ShellOpen("https://example.com/help"));
    // Removed while the locals it refers to still exist; a call after the test would otherwise use
    // dead references.
    SetShellOpenHandler({});
    const QString log = shellLog.Text();
    EXPECT_TRUE(log.contains("ShellOpen\tRefused to open \"javascript:alert(1)\""));
    EXPECT_TRUE(log.contains("ShellOpenEx\tRefused to open \"ftp://example.com/file\""));
    EXPECT_TRUE(log.contains("ShellOpen\tThe desktop did not open \"https://example.com/help\"."));
}

TEST(FileFunctions, FoldersAndNames) {
    testsupport::IsolatedHome home;
    EXPECT_EQ(GetMyPicturesFolder(), home.Path() + "/Pictures");
    EXPECT_EQ(GetDesktopFolder(), home.Path() + "/Desktop");
    EXPECT_EQ(GetSpecialFolderPath(TSpecialFolder::AppData), home.Path() + "/AppData");
    // The temporary folder ends in a slash, unlike the folders above, so a file name can be
    // appended directly.
    EXPECT_EQ(GetTempFolder(), home.Path() + "/Temp/");

    // A trailing slash is dropped, and a path that does not exist gives an empty text instead of
    // an error.
    EXPECT_EQ(ExpandLongPathName(home.Path() + "/Pictures/"), home.Path() + "/Pictures");
    EXPECT_EQ(ExpandLongPathName(home.Path() + "/Pictures"), home.Path() + "/Pictures");
    EXPECT_EQ(ExpandLongPathName(home.Path() + "/missing/"), "");
    EXPECT_EQ(ExpandLongPathName(""), "");

    // The names depend on the machine, so only their form is checked: at most 15 characters, the
    // NetBIOS limit, and no domain part.
    const QString computer = GetLocalComputerName();
    EXPECT_FALSE(computer.isEmpty());
    EXPECT_LE(computer.size(), 15);
    EXPECT_FALSE(computer.contains(u'.'));
    EXPECT_FALSE(GetLocalUserName().isEmpty());
}

} // namespace
