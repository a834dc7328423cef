/*
 * Checks the long-path functions against real files, folders and links in a temporary directory,
 * where a path with no object behind it must give false, -1 or an empty string instead of an
 * exception. A separate table covers prefix removal, which is plain string work. The last test
 * chains stream, string list and memory stream over one deeply nested file, each step reading what
 * the step before wrote.
 */
#include "LongPath/UnitLongPathFunctions.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// A folder path far past the classic 260-character limit.
QString DeepFolder(const TempDir& dir) {
    QString path = dir.Path();
    // Each round adds 9 UTF-16 units (10 from the tenth on), and size() counts these units. As
    // UTF-8 the same name takes over twice as many bytes, yet stays well below the 4096 of Linux.
    // Only the string is built; the caller creates the folders.
    for (int i = 0; path.size() < 400; ++i)
        path += QString::fromUtf16(u"/写真フォルダ_") + QString::number(i);
    return path;
}

TEST(LongPathFunctions, ExistenceOfFilesFoldersAndLinks) {
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("file"), "x");
    ASSERT_TRUE(LongPathForceDirectories(dir.File("folder")));
    QFile::link(dir.File("file"), dir.File("link-to-file"));
    QFile::link(dir.File("folder"), dir.File("link-to-folder"));
    QFile::link(dir.File("gone"), dir.File("broken-link"));
    struct Case {
        const char* name;
        bool file, fileNoFollow, folder;
    };
    // Columns are file, file without following links, folder. Unfollowed, a link counts as a file
    // whatever it points to, so link-to-folder and broken-link turn true only in the middle
    // column.
    const Case cases[] = {
        {"file", true, true, false},           {"folder", false, false, true},
        {"missing", false, false, false},      {"link-to-file", true, true, false},
        {"link-to-folder", false, true, true}, {"broken-link", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.File(c.name);
        EXPECT_EQ(LongPathFileExists(path), c.file);
        EXPECT_EQ(LongPathFileExists(path, false), c.fileNoFollow);
        EXPECT_EQ(LongPathDirectoryExists(path), c.folder);
    }
    EXPECT_FALSE(LongPathFileExists(""));
    EXPECT_FALSE(LongPathDirectoryExists(""));
}

TEST(LongPathFunctions, SizesAndShortNames) {
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("empty"), "");
    testsupport::WriteFileBytes(dir.File("five"), "12345");
    // -1 keeps a missing file apart from an empty one, while a folder reports 0.
    EXPECT_EQ(LongPathGetFileSize(dir.File("missing")), -1);
    EXPECT_EQ(LongPathGetFileSize(dir.File("empty")), 0);
    EXPECT_EQ(LongPathGetFileSize(dir.File("five")), 5);
    EXPECT_EQ(LongPathGetFileSize(dir.Path()), 0);

    // An existing path comes back without its trailing slash; the root and a missing path give an
    // empty string.
    EXPECT_EQ(LongPathGetShortPathName(dir.Path() + "/"), dir.Path());
    EXPECT_EQ(LongPathGetShortPathName(dir.Path()), dir.Path());
    EXPECT_EQ(LongPathGetShortPathName(""), "");
    EXPECT_EQ(LongPathGetShortPathName("/"), "");
    EXPECT_EQ(LongPathGetShortPathName(dir.File("missing/")), "");

    uint64_t available = 0, total = 0, free = 0;
    ASSERT_TRUE(LongPathGetDiskFreeSpaceEx(dir.Path(), available, total, free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, free);
    EXPECT_LE(free, total);
    EXPECT_FALSE(LongPathGetDiskFreeSpaceEx(dir.File("missing"), available, total, free));
}

TEST(LongPathFunctions, DeleteLongPathPrefixOnlyStripsThePrefix) {
    const std::pair<QString, QString> cases[] = {
        {"\\\\?\\C:\\data", "C:\\data"},
        {"\\\\?\\UNC\\server\\share", "UNC\\server\\share"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\?", "\\\\?"},
        {"/home/user/\\\\?\\x", "/home/user/\\\\?\\x"},
        {"", ""},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given.toStdString());
        // The function edits its argument in place, so each row works on a copy.
        QString path = given;
        DeleteLongPathPrefix(path);
        EXPECT_EQ(path, expected);
    }
}

TEST(LongPathFunctions, StreamsAndListsWorkPastTheClassicLimit) {
    TempDir dir;
    const QString folder = DeepFolder(dir);
    ASSERT_TRUE(LongPathForceDirectories(folder));
    EXPECT_TRUE(LongPathDirectoryExists(folder));
    const QString path = folder + QString::fromUtf16(u"/台帳.txt");
    {
        TFileStream out(path, FileMode::fmCreate);
        out.WriteBuffer(QByteArray("a\r\nb\r\n"));
    }
    EXPECT_EQ(LongPathGetFileSize(path), 6);

    TStringList list;
    list.LoadFromFile(path);
    EXPECT_EQ(list.Count(), 2);
    list.Add(QString::fromUtf16(u"工事"));
    list.SaveToFile(path, TEncoding::UTF8());

    TMemoryStream copy;
    copy.LoadFromFile(path);
    // The literal is split because a hex escape takes every hex digit after it: "\xBFa" would be
    // read as one escape.
    EXPECT_EQ(copy.Bytes(), QByteArray("\xEF\xBB\xBF"
                                       "a\r\nb\r\n") +
                                QString::fromUtf16(u"工事\r\n").toUtf8());
    copy.SaveToFile(path + ".bak");
    EXPECT_EQ(LongPathGetFileSize(path + ".bak"), copy.Size());

    EXPECT_THROW(TFileStream(folder + "/missing", FileMode::fmOpenRead), EFOpenError);
    // A file stands where a parent folder would be needed, so creation must fail.
    EXPECT_FALSE(LongPathForceDirectories(path + "/below-a-file"));
    EXPECT_FALSE(LongPathForceDirectories(""));
}

} // namespace
