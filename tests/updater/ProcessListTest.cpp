// The running processes and the test whether the album program is among them.

#include "updater/UnitProcessList.h"

#include "TestSupport.h"
#include "UpdaterFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using updatertest::TAlbumProcess;

// Checks how image paths are put into ordinary form, how the running processes are listed, and how
// that list is searched for the album program. Some tests start a real child process and look for
// it in the system's list, while others fill a TProcessList by hand to try single paths. In both,
// IsAnyAppRunning gets the list first and the installed programs' paths second.
TEST(ProcessList, SystemRootAndDevicePrefixes) {
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {"\\SystemRoot\\System32\\smss.exe", "C:\\Windows\\System32\\smss.exe"},
        {"\\??\\C:\\Windows\\system32\\csrss.exe", "C:\\Windows\\system32\\csrss.exe"},
        {"\\systemroot\\System32\\smss.exe", "\\systemroot\\System32\\smss.exe"}, // case-sensitive
        {"/opt/Ostrabel/QVADRIM", "/opt/Ostrabel/QVADRIM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertSystemRootPath(c.path, "C:\\Windows"), c.expected) << c.path.toStdString();
}

TEST(ProcessList, ListsRunningProcessesWithTheirImages) {
    const testsupport::TempDir folder;
    TAlbumProcess album(folder.File("QVADRIM"));
    // A process ID of 0 means that nothing was started, and the search below would have no process
    // to find.
    ASSERT_NE(album.Pid(), 0u);

    TProcessList processes;
    processes.push_back(std::make_unique<TProcessItem>()); // the list is cleared first
    ListupProcesses(processes);
    const TProcessItem* found = nullptr;
    const TProcessItem* self = nullptr;
    for (const auto& item : processes) {
        if (item->ID == album.Pid())
            found = item.get();
        if (item->ID == uint32_t(QCoreApplication::applicationPid()))
            self = item.get();
    }
    ASSERT_NE(found, nullptr);
    // The expected path is canonical because the temporary folder may itself be reached through a
    // link, while the list gives the resolved image.
    EXPECT_EQ(found->Path, QFileInfo(folder.File("QVADRIM")).canonicalFilePath());
    EXPECT_EQ(found->Name, "QVADRIM");
    EXPECT_EQ(found->ParentProcessID, uint32_t(QCoreApplication::applicationPid()));
    EXPECT_GE(found->ThreadCount, 1u);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Path, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The blank item pushed before the call would show up here with ID 0 if the list were added to
    // and not replaced.
    EXPECT_EQ(
        std::count_if(processes.begin(), processes.end(), [](const auto& item) { return item->ID == 0; }), 0);
}

TEST(ProcessList, TheAlbumProgramRunsWhenItsImageIsAmongTheProcesses) {
    // Sets the path alone, so the answer cannot rest on a name or an ID.
    auto process = [](const QString& path) {
        auto item = std::make_unique<TProcessItem>();
        item->Path = path;
        return item;
    };
    const struct {
        const char* what;
        QString image;
        bool running;
    } cases[] = {
        {"same path, extension dropped", "/opt/Ostrabel18/QVADRIM", true},
        {"same path with extension", "/opt/Ostrabel18/QVADRIM.EXE", true},
        {"another extension", "/opt/Ostrabel18/qvadrim.bin", true},
        {"other case", "/OPT/ostrabel18/Qvadrim", true},
        {"another folder", "/opt/Ostrabel17/QVADRIM", false},
        {"a longer name", "/opt/Ostrabel18/QVADRIM2", false},
        {"no image", "[System]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TProcessList processes;
        processes.push_back(process("/usr/bin/bash"));
        processes.push_back(process(c.image));
        // The match must come from a later entry on both sides: bash stands first among the
        // processes and X.EXE first among the programs. Folder and name must also fit the same
        // program, so QVADRIM in Ostrabel17 does not count although that folder is listed.
        EXPECT_EQ(IsAnyAppRunning(processes, {"/opt/Ostrabel17/X.EXE", "/opt/Ostrabel18/QVADRIM.EXE"}),
                  c.running);
    }
    EXPECT_FALSE(IsAnyAppRunning({}, {"/opt/Ostrabel18/QVADRIM.EXE"}));
}

TEST(ProcessList, FindsARunningAlbumProgram) {
    const testsupport::TempDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.File("real")));
    // The second install path leads through this link, while the process is started from the real
    // folder. Comparing the texts alone would miss it.
    ASSERT_TRUE(QFile::link(folder.File("real"), folder.File("linked")));
    TAlbumProcess album(folder.File("real/QVADRIM"));
    // The install as its uninstall entry names it, directly and through a link.
    const QStringList installs{folder.File("real/QVADRIM.EXE"), folder.File("linked/QVADRIM.EXE")};
    for (const QString& exe : installs) {
        SCOPED_TRACE(exe.toStdString());
        TProcessList processes;
        ListupProcesses(processes);
        EXPECT_TRUE(IsAnyAppRunning(processes, {exe}));
    }
    // The list is a snapshot, so it has to be taken again after the stop before the answer can
    // change.
    album.Stop();
    TProcessList processes;
    ListupProcesses(processes);
    EXPECT_FALSE(IsAnyAppRunning(processes, installs));
}

} // namespace
