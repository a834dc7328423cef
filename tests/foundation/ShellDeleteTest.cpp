/*
 * Checks a delete function that takes one absolute path and either removes it for good or, with
 * the second argument true, moves it to the trash. Wildcards are not expanded and links are not
 * followed, so a call affects just the entry it names. Real files in temporary folders show what
 * is gone and what is left.
 */
#include "foundation/UnitShellDelete.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(ShellDelete, RefusesWhatIsNotAPlainAbsolutePath) {
    TempDir dir;
    WriteFileBytes(dir.File("keep/a.txt"), "a");
    WriteFileBytes(dir.File("keep/b.txt"), "b");
    const QString cwd = QDir::currentPath();
    // Makes "keep" and "keep/a.txt" exist as relative paths, so they are refused for being
    // relative and not for being absent.
    QDir::setCurrent(dir.Path());
    const QString refused[] = {
        "",
        "keep",
        "keep/a.txt",
        "/",
        "//",
        "/tmp/..",
        dir.File("keep/*"),
        dir.File("keep/*.txt"),
        dir.File("missing"),
    };
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(ShellDeleteFiles(path, false));
        EXPECT_FALSE(ShellDeleteFiles(path, true));
    }
    // The current folder belongs to the whole process and must not stay inside a folder that goes
    // away with the test.
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFile::exists(dir.File("keep/a.txt")));
    EXPECT_TRUE(QFile::exists(dir.File("keep/b.txt")));
}

TEST(ShellDelete, DeletesFilesFoldersAndLinksThemselves) {
    TempDir dir;
    WriteFileBytes(dir.File("work/sub/photo.jpg"), "x");
    // The star is part of this name; taken as a pattern, it would also match "starling".
    WriteFileBytes(dir.File("star*"), "literal");
    WriteFileBytes(dir.File("starling"), "other");
    WriteFileBytes(dir.File("target/kept.txt"), "kept");
    QFile::link(dir.File("target"), dir.File("work/link"));
    QFile::link(dir.File("target"), dir.File("link-to-target"));

    EXPECT_TRUE(ShellDeleteFiles(dir.File("star*"), false));
    EXPECT_FALSE(QFile::exists(dir.File("star*")));
    EXPECT_TRUE(QFile::exists(dir.File("starling")));

    EXPECT_TRUE(ShellDeleteFiles(dir.File("link-to-target"), false));
    // Asks about the link itself, whereas exists() would follow it to the target.
    EXPECT_FALSE(QFileInfo(dir.File("link-to-target")).isSymLink());
    // A closing slash is accepted, and the link inside the folder must go without its target being
    // emptied.
    EXPECT_TRUE(ShellDeleteFiles(dir.File("work") + "/", false));
    EXPECT_FALSE(QFileInfo::exists(dir.File("work")));
    // What the links pointed to is untouched.
    EXPECT_TRUE(QFile::exists(dir.File("target/kept.txt")));
}

TEST(ShellDelete, UndoMovesToTheTrash) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.Path());
    // The trash lies under this folder, so the test stays out of the user's own.
    ScopedEnv dataEnv("XDG_DATA_HOME", home.File("data"));
    QDir().mkpath(home.File("data"));
    WriteFileBytes(home.File("backup/work/file.bin"), "data");
    EXPECT_TRUE(ShellDeleteFiles(home.File("backup/work"), true));
    EXPECT_FALSE(QFileInfo::exists(home.File("backup/work")));
    QStringList trashed;
    // Searches by name at any depth, so the layout of the trash does not matter.
    QDirIterator it(home.File("data"), {"file.bin"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        trashed << it.next();
    EXPECT_EQ(trashed.size(), 1);
}

} // namespace
