/*
 * Runs the environment checker as a thread in an isolated home and compares the lines it logs with
 * the report that the prepared folders and installs should give. A shared helper opens the log,
 * runs the checker to its end and hands back the entries of its category, so most checks are plain
 * list comparisons. The list of installed applications is initialised only after the home and any
 * fake install are in place, and is finalised at the end of the test. The abort test drives the
 * thread itself, because it has to ask for the end before the start.
 */
#include "ui/UnitAppEnvironmentChecker.h"

#include "album/UnitOstrabelApplications.h"
#include "foundation/UnitAppConfig.h"

#include "ScopedLog.h"
#include "TestSupport.h"
#include "platform/CommandLine.h"
#include "platform/SysUtils.h"
#include "standins/OstrabelInstall.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using testsupport::IsolatedHome;
using testsupport::ScopedLog;

const QString Sep = QStringLiteral("--------------------");

// The log is opened before the checker starts and read only after the thread has ended, so the
// list holds the whole report. A run longer than 60 seconds fails the test.
QStringList RunReport() {
    ScopedLog log(QStringLiteral("environment.log"));
    TAppEnvironmentChecker checker;
    checker.start();
    EXPECT_TRUE(checker.wait(QDeadlineTimer(60000)));
    return log.Entries(TAppEnvironmentChecker::LogCategory);
}

QStringList FolderLines(const QString& title, const QString& folder, const QString& state) {
    return {Sep,
            title,
            "directory : " + folder,
            state,
            QStringLiteral("　　→　succeeded create sub directory."),
            QStringLiteral("　　→　succeeded create new file.")};
}

// Names of the checker's trial folders and files that are still there, hidden ones included. A
// folder that does not exist also gives an empty list.
QStringList Leftovers(const QString& folder) {
    return QDir(folder).entryList({"testDir_*", "testFile_*"}, QDir::AllEntries | QDir::Hidden);
}

TEST(AppEnvironmentChecker, WithoutAlbumInstallsReportsProgramDataAndPhotoFolders) {
    IsolatedHome home;
    OstrabelApplications().Initialize();
    // The data folder is made beforehand and the photo folder is not, so one run covers both
    // states: "already exists" and "just created".
    QDir().mkpath(GetAppDataFolder());
    const QString exe = ApplicationExeName();
    QStringList expected = {"started.", Sep, "Install Info",
                            "directory : " + IncludeTrailingPathDelimiter(ExtractFilePath(exe)),
                            "ExeName : " + ExtractFileName(exe)};
    const QStringList report = RunReport();
    // The checks below split the report by position: entries 0 to 4, the version line at 5, the
    // folder blocks from 6 on. A shorter report has to stop here, before an index runs past its
    // end.
    ASSERT_GT(report.size(), 6);
    EXPECT_EQ(report.mid(0, 5), expected);
    EXPECT_TRUE(report[5].startsWith("Version : "));
    expected = FolderLines("Data Info", GetAppDataFolder(), QStringLiteral("　→　already exists.")) +
               FolderLines("Photo Info", TAppEnvironmentChecker::PhotoFolder(),
                           QStringLiteral("　→　just created.")) +
               QStringList{Sep, "completed."};
    EXPECT_EQ(report.mid(6), expected);
    EXPECT_TRUE(Leftovers(GetAppDataFolder()).isEmpty());
    EXPECT_TRUE(Leftovers(TAppEnvironmentChecker::PhotoFolder()).isEmpty());
    OstrabelApplications().Finalize();
}

TEST(AppEnvironmentChecker, ReportsEachAlbumInstallWithItsBookshelves) {
    IsolatedHome home;
    standins::TOstrabelInstall install(home.Path() + "/Ostrabel",
                                       {"Tarvisol Ostrabel 18", "Ostrabel 18", "18.0.0.0", "Ostrabel"});
    const QString data = home.Path() + "/Data";
    QDir().mkpath(data);
    install.WriteProfile({{"RootDir", data}});
    standins::AddBookShelf(data, "data1", "第1工区", 9);
    standins::AddBookShelf(data, "data2", "第2工区", 9);
    OstrabelApplications().Initialize();
    // Remembered so that the end of the test can tell whether the run left the chosen application
    // as it was.
    TOstrabelAppItem* before = OstrabelApplications().UseItem();

    const QStringList report = RunReport();
    const qsizetype start = report.indexOf("Ostrabel 18");
    // A missing name gives -1, and 0 would leave no separator line before it to look at.
    ASSERT_GT(start, 0) << report.join('\n').toStdString();
    EXPECT_EQ(report[start - 1], Sep);
    const QStringList expected = {"Ostrabel 18", "directory : " + ExtractFilePath(install.ExePath()),
                                  "ExeName : " + ExtractFileName(install.ExePath()), "version : 18.0.0.0"};
    EXPECT_EQ(report.mid(start, 4), expected);
    EXPECT_TRUE(report[start + 4].startsWith("data : "));
    // Leaves out the five head lines of the install and the last two lines of the report. With
    // start 7 and 20 entries this takes 6 entries from index 12, up to 17.
    const QStringList shelves = report.mid(start + 5, report.size() - start - 7);
    EXPECT_EQ(shelves.filter("Bks Name : "), (QStringList{"Bks Name : 第1工区", "Bks Name : 第2工区"}));
    EXPECT_EQ(shelves.filter("Bks direcgtory : ").size(), 2);
    EXPECT_EQ(report.last(), "completed.");
    EXPECT_EQ(OstrabelApplications().UseItem(), before);
    OstrabelApplications().Finalize();
}

TEST(AppEnvironmentChecker, AskedToEndSkipsTheRestAndSaysSo) {
    IsolatedHome home;
    ScopedLog log(QStringLiteral("environment.log"));
    TAppEnvironmentChecker checker;
    // Asked before the thread starts, so the outcome does not depend on timing: the first
    // separator is still logged, then "aborted." stands in place of "completed.".
    checker.Terminate();
    checker.start();
    ASSERT_TRUE(checker.wait(QDeadlineTimer(60000)));
    EXPECT_EQ(log.Entries(TAppEnvironmentChecker::LogCategory), (QStringList{"started.", Sep, "aborted."}));
}

} // namespace
