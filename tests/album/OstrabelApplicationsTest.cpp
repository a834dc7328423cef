/*
 * Checks how installs of the album program are found through the uninstall entries of the
 * registry, ranked, and asked for their data folder and module version. A test first creates an
 * IsolatedHome, then writes its installs with TOstrabelInstall, and only then calls Initialize,
 * which reads what is there at that moment. The searcher tests pass the initialized applications
 * on to TOstra18Searcher, which works in its own thread, and collect its result after the thread
 * has ended.
 */
#include "album/UnitOstra18Utils.h"
#include "album/UnitOstrabelApplications.h"

#include "TestSupport.h"
#include "platform/Registry.h"
#include "standins/OstrabelInstall.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using standins::TOstrabelInstall;
using standins::TOstrabelInstallSpec;
using testsupport::IsolatedHome;

const QString UninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// Keeps the order of ListupItems, on which the ranking test relies.
QStringList FoundExePaths(const TOstrabelApplications& applications) {
    std::vector<TOstrabelAppItem*> items;
    applications.ListupItems(items);
    QStringList paths;
    for (const TOstrabelAppItem* item : items)
        paths << item->AppPath();
    return paths;
}

// The text before the first dot must be a whole number; a comma separates only where there is no
// dot. So "18.1,2" gives 18, but "18,1.2" gives 0 because "18,1" is no number. Without a separator
// the result is 0 even for "15", and a sign is accepted.
TEST(OstrabelApplications, MajorVersionOfTheVersionText) {
    const std::pair<QString, int32_t> cases[] = {
        {"18.0.0.0", 18}, {"16,0,0,1", 16}, {"15", 0},      {".18.0", 0}, {",18", 0},
        {"x.1", 0},       {"18,1.2", 0},    {"18.1,2", 18}, {"", 0},      {"-3.0", -3},
    };
    for (const auto& [text, major] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TOstrabelAppItem::ParseMajorVersion(text), major);
    }
}

// An entry counts only if its key name holds both words in exactly this letter case and its major
// version is at least 15. The rows with version 17 would pass the version rule, so there the name
// alone decides. The version "15" without a separator parses to major version 0 and is dropped by
// the version rule.
TEST(OstrabelApplications, TakesOnlyTheAlbumProgramsUninstallEntries) {
    IsolatedHome home;
    struct Case {
        // A row that gives only its first two values stands for an install of version 18 that is
        // found.
        const char* what;
        QString keyName;
        QString version = "18.0.0.0";
        bool found = true;
    };
    const Case cases[] = {
        {"both words in the key name", "{Tarvisol Ostrabel 18}"},
        {"only one word in the key name", "Ostrabel 17", "17.0.0.0", false},
        {"the words in other letter case", "tarvisol ostrabel", "17.0.0.0", false},
        {"version 15 is kept", "TarvisolOstrabel15", "15.0.0.0"},
        {"version 14 is dropped", "TarvisolOstrabel14", "14.2.0.0", false},
        {"a version without separator is dropped", "TarvisolOstrabelX", "15", false},
        {"a comma-separated version", "TarvisolOstrabel16", "16,0,0,1"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        const QString folder = home.Path() + "/Programs/" + c.keyName;
        // The display name holds both words even where the key name does not.
        TOstrabelInstall install(folder, {c.keyName, "Tarvisol Ostrabel Standard", c.version, "Ostrabel"});
        if (c.found)
            expected << install.ExePath();
    }
    TOstrabelApplications applications;
    applications.Initialize();
    QStringList found = FoundExePaths(applications);
    // Both lists are sorted because this test is about which installs are found and not about
    // their rank.
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
}

// The folder of the uninstaller leads to the executable. In a quoted string the path runs to the
// closing quote, or to the end if there is none, and doubled quotes stand for one; arguments
// behind it are ignored. A string without an opening quote is taken as the path itself, and one
// without a folder finds nothing.
TEST(OstrabelApplications, FindsTheExecutableByTheUninstallString) {
    IsolatedHome home;
    // The quotes in the folder name are what tell a proper undoing of doubled quotes from a plain
    // cut at the next quote.
    const QString folder = home.Path() + "/Program Files/Ostra \"bel\"";
    TOstrabelInstall install(folder);
    // Ostra "bel" becomes Ostra ""bel"" here. The closing quote is left off so that the rows can
    // add it, add arguments behind it, or go without it.
    const QString quoted = '"' + QString(folder).replace("\"", "\"\"") + "/unins000.exe";
    struct Case {
        const char* what;
        QString uninstallString;
        bool found;
    };
    const Case cases[] = {
        {"quoted", quoted + '"', true},
        {"quoted, arguments behind", quoted + "\" /SILENT", true},
        {"not quoted", install.Folder() + "/unins000.exe", true},
        {"quoted without the closing quote", quoted, true},
        {"doubled quotes not undone", '"' + install.Folder() + "/unins000.exe\"", false},
        {"another folder", '"' + home.Path() + "/elsewhere/unins000.exe\"", false},
        {"no folder", "unins000.exe", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row writes its uninstall string under the same key, and a new TOstrabelApplications
        // reads the registry from the start, so nothing carries over from the row before.
        TOstrabelInstall::WriteUninstallEntry("Tarvisol Ostrabel", "Ostrabel 18", c.uninstallString);
        TOstrabelApplications applications;
        applications.Initialize();
        EXPECT_EQ(FoundExePaths(applications), c.found ? QStringList{install.ExePath()} : QStringList{});
    }
}

// One entry gets a number as its title and another gets binary data as its uninstall string. Both
// must be skipped without an exception, and the good entry must still be found beside them.
TEST(OstrabelApplications, SkipsEntriesWhoseValuesAreNoTexts) {
    IsolatedHome home;
    TOstrabelInstall good(home.Path() + "/good", {"Tarvisol Ostrabel A"});
    TOstrabelInstall numberTitle(home.Path() + "/title", {"Tarvisol Ostrabel B"});
    TOstrabelInstall numberPath(home.Path() + "/path", {"Tarvisol Ostrabel C"});
    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    // The false means that the key is not created. If the install had not written its entry, the
    // test would stop here instead of testing a new, nearly empty key.
    ASSERT_TRUE(registry.OpenKey(UninstallKey + "\\Tarvisol Ostrabel B", false));
    registry.WriteInteger("DisplayName", 18);
    ASSERT_TRUE(registry.OpenKey(UninstallKey + "\\Tarvisol Ostrabel C", false));
    registry.WriteBinaryData("UninstallString", "binary");

    TOstrabelApplications applications;
    applications.Initialize();
    EXPECT_EQ(FoundExePaths(applications), QStringList{good.ExePath()});
}

// Without the registry key the accessors for the install in use answer with null, empty texts and
// 0, so callers can ask without checking first.
TEST(OstrabelApplications, NoUninstallKeyMeansNoInstall) {
    IsolatedHome home;
    TOstrabelApplications applications;
    applications.Initialize();
    EXPECT_TRUE(FoundExePaths(applications).isEmpty());
    EXPECT_EQ(applications.UseItem(), nullptr);
    EXPECT_EQ(applications.UseAppPath(), "");
    EXPECT_EQ(applications.UseAppMajorVersion(), 0);
}

TEST(OstrabelApplications, ItemValuesComeFromTheEntryAndTheExecutable) {
    IsolatedHome home;
    // The values are the key name, the display title, the version and the program name. The
    // edition is recognised from the title, here in capitals.
    TOstrabelInstall install(home.Path() + "/o18", {"Tarvisol Ostrabel", "Tarvisol Ostrabel 18 PROFESSIONAL",
                                                    "18.2.0.5", "写真管理"});
    TOstrabelApplications applications;
    applications.Initialize();
    const TOstrabelAppItem* item = applications.UseItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Title(), "Tarvisol Ostrabel 18 PROFESSIONAL");
    EXPECT_EQ(item->Edition(), TOstrabelAppEdition::gaePro);
    EXPECT_EQ(item->Name(), "写真管理");
    EXPECT_EQ(item->Version(), "18.2.0.5");
    EXPECT_EQ(item->MajorVersion(), 18);
    EXPECT_EQ(item->AppPath(), install.ExePath());
    // This install has no profile, so its data folder is the install folder itself. DataFolderRule
    // covers the other cases.
    EXPECT_EQ(item->AppDataPath(), install.Folder());
    EXPECT_EQ(applications.UseAppTitle(), item->Title());
    EXPECT_EQ(applications.UseAppName(), item->Name());
    EXPECT_EQ(applications.UseAppVersion(), item->Version());
    EXPECT_EQ(applications.UseAppEdition(), item->Edition());
}

TEST(OstrabelApplications, RanksTheInstallsBestFirst) {
    struct Install {
        QString title;
        QString version;
    };
    struct Case {
        const char* what;
        QList<Install> installs; // in the registry's order
        QList<int> ranked;       // indexes into installs, best first
    };
    const Case cases[] = {
        {"the higher major version whatever the edition",
         {{"Ostrabel Standard", "17.0.0.0"},
          {"Ostrabel 17 Professional", "17.5.0.0"},
          {"Ostrabel", "18.0.0.0"}},
         {2, 1, 0}},
        {"professional, standard, then others",
         {{"Ostrabel", "18.0.0.0"}, {"Ostrabel Standard", "18.0.0.0"}, {"Ostrabel Professional", "18.0.0.0"}},
         {2, 1, 0}},
        {"version numbers, not text",
         {{"Ostrabel Standard", "18.0.9.0"},
          {"Ostrabel Standard", "18.0.10.0"},
          {"Ostrabel Standard", "18.1.0.0"}},
         {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        QStringList exePaths;
        for (int i = 0; i < c.installs.size(); ++i) {
            // Key names sort in the registry's order.
            const QString key = QString("Tarvisol Ostrabel %1").arg(i);
            // Only the path is kept from the temporary install. What it wrote to the disk and the
            // registry stays for Initialize.
            exePaths << TOstrabelInstall(home.Path() + "/" + QString::number(i),
                                         {key, c.installs[i].title, c.installs[i].version, "Ostrabel"})
                            .ExePath();
        }
        TOstrabelApplications applications;
        applications.Initialize();
        QStringList expected;
        for (int index : c.ranked)
            expected << exePaths[index];
        // The list comes out best first, and until something else is chosen its first item is the
        // install in use.
        EXPECT_EQ(FoundExePaths(applications), expected);
        EXPECT_EQ(applications.UseAppPath(), expected.front());

        // A form picks another install.
        std::vector<TOstrabelAppItem*> items;
        applications.ListupItems(items);
        // The last item is the lowest ranked one, so the changed path can only come from this
        // choice and not from the ranking.
        applications.SetUseItem(items.back());
        EXPECT_EQ(applications.UseAppPath(), expected.back());
    }
}

// CHECKED equal to 1 in the install folder's profile switches to the per-user folder, whose own
// profile may then name another folder in RootDir. For "1|shared/data" with the per-user
// "shared/user", the per-user one wins. Without CHECKED the install folder's RootDir counts and
// the per-user profile is not read. A RootDir whose folder does not exist is ignored, and a slash
// at the end is removed from the result.
TEST(OstrabelApplications, DataFolderRule) {
    struct Case {
        const char* what;
        QString installProfile; // "CHECKED" and "RootDir" of the install folder, "-" for no file
        QString userRootDir;    // "RootDir" in the per-user folder's profile, "-" for no file
                                // ("~": relative to the profile's folder)
        QString expected;       // "install", "user" or a folder under the home
    };
    const Case cases[] = {
        {"no profile: the install folder", "-", "-", "install"},
        {"CHECKED=1: the per-user folder", "1|", "-", "user"},
        {"CHECKED=0: the install folder", "0|", "-", "install"},
        {"CHECKED other than 1", "yes|", "-", "install"},
        {"RootDir of the install folder", "|shared/data/", "-", "shared/data"},
        {"RootDir of the per-user folder", "1|shared/data", "shared/user", "shared/user"},
        {"RootDir naming a missing folder", "1|", "missing", "user"},
        {"the per-user RootDir is not read without CHECKED", "|", "shared/user", "install"},
        // From the folder of "Profile.dat", not from the working folder of the process.
        {"a relative RootDir of the install folder", "|~shared/data", "-", "shared/data"},
        {"a relative RootDir of the per-user folder", "1|", "~shared/user", "shared/user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        // Both folders must exist because the rule ignores a RootDir that does not. The folder
        // "missing" is deliberately not made.
        QDir().mkpath(home.Path() + "/shared/data");
        QDir().mkpath(home.Path() + "/shared/user");
        TOstrabelInstall install(home.Path() + "/Program Files/Ostrabel18");
        QDir().mkpath(install.UserDataFolder());
        // Turns a table value into what the profile should contain. An empty value stays empty, a
        // plain one becomes an absolute path under the home, and one with "~" becomes relative to
        // the profile's folder: "~shared/data" for the install folder is written as
        // "../../shared/data".
        const auto rootDir = [&](const QString& value, const QString& profileFolder) {
            if (value.startsWith(u'~'))
                return QDir(profileFolder).relativeFilePath(home.Path() + "/" + value.mid(1));
            return value.isEmpty() ? value : home.Path() + "/" + value;
        };
        if (c.installProfile != "-") {
            // The split keeps empty parts, so "1|" and "|" both give two of them and parts[1]
            // exists. A "|" writes a profile with two empty values, which is not the same as "-",
            // where there is no file.
            const QStringList parts = c.installProfile.split('|');
            install.WriteProfile({{"CHECKED", parts[0]}, {"RootDir", rootDir(parts[1], install.Folder())}});
        }
        if (c.userRootDir != "-")
            install.WriteProfile({{"RootDir", rootDir(c.userRootDir, install.UserDataFolder())}},
                                 install.UserDataFolder());
        const QString expected = c.expected == "install" ? install.Folder()
                                 : c.expected == "user"  ? install.UserDataFolder()
                                                         : home.Path() + "/" + c.expected;
        EXPECT_EQ(TOstrabelAppItem::GetAppDataPath(install.ExePath()), expected);
    }
}

TEST(Ostra18Searcher, ChecksTheModuleOfEachVersion18Install) {
    struct Case {
        const char* what;
        QString moduleVersion; // empty: no module
        QString referenceVersion;
        TOstra18UpdateStatus status;
    };
    const QString main = Ostra18Names::RequiredJacicDllVersion;
    const Case cases[] = {
        {"no module", "", main, TOstra18UpdateStatus::gusUnknown},
        {"an older module", "1.0.9.9", main, TOstra18UpdateStatus::gusNeedUpdate},
        {"the same module", "1.1.0.0", main, TOstra18UpdateStatus::gusAlreadyUpdated},
        {"a newer module", "1.1.0.1", main, TOstra18UpdateStatus::gusAlreadyUpdated},
        {"a newer major version with lower places", "2.0.0.0", main, TOstra18UpdateStatus::gusAlreadyUpdated},
        {"the updater's carried module is newer", "1.1.0.0", "1.2.0.0", TOstra18UpdateStatus::gusNeedUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        TOstrabelInstall v18(home.Path() + "/o18",
                             {"Tarvisol Ostrabel 18", "Ostrabel 18", "18.0.0.0", "Ostrabel"});
        TOstrabelInstall v17(home.Path() + "/o17",
                             {"Tarvisol Ostrabel 17", "Ostrabel 17", "17.0.0.0", "Ostrabel"});
        v17.WriteJacicModule("1.0.0.0"); // not a version-18 install: never looked at
        if (!c.moduleVersion.isEmpty())
            v18.WriteJacicModule(c.moduleVersion);
        TOstrabelApplications applications;
        applications.Initialize();

        TOstra18Searcher searcher(c.referenceVersion, applications);
        searcher.start();
        // The results may be read only once the thread has ended. The limit of 30 seconds turns a
        // search that hangs into a failed test.
        ASSERT_TRUE(searcher.wait(QDeadlineTimer(30000)));
        EXPECT_FALSE(searcher.Failed());
        // Has to be asked before ReleaseAppItemArray, since the answer depends on the items the
        // searcher still holds.
        EXPECT_EQ(searcher.NeedUpdate(), c.status == TOstra18UpdateStatus::gusNeedUpdate);
        const TOstra18AppArray found = searcher.ReleaseAppItemArray();
        // The version 17 install has an older module too. A single item in the result shows that
        // it was left out.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->AppExePath(), v18.ExePath());
        EXPECT_EQ(found[0]->AppTitle(), "Ostrabel 18");
        EXPECT_EQ(found[0]->AppVersion(), "18.0.0.0");
        EXPECT_EQ(found[0]->AppName(), "Ostrabel");
        EXPECT_EQ(found[0]->UpdateStatus(), c.status);
        EXPECT_FALSE(searcher.NeedUpdate()); // the items went to the caller
        EXPECT_TRUE(searcher.ReleaseAppItemArray().empty());
    }
}

// A search that finds no install of version 18 is a success with an empty result: no failure, no
// message and no update needed.
TEST(Ostra18Searcher, NoVersion18Install) {
    IsolatedHome home;
    TOstrabelInstall(home.Path() + "/o17", {"Tarvisol Ostrabel 17", "Ostrabel 17", "17.0.0.0", "Ostrabel"})
        .WriteJacicModule("1.0.0.0");
    TOstrabelApplications applications;
    applications.Initialize();
    EXPECT_TRUE(TOstra18Utils::ListupOstra18(applications).empty());

    TOstra18Searcher searcher(Ostra18Names::RequiredJacicDllVersion, applications);
    searcher.start();
    ASSERT_TRUE(searcher.wait(QDeadlineTimer(30000)));
    EXPECT_FALSE(searcher.Failed());
    EXPECT_EQ(searcher.FailedMsg(), "");
    EXPECT_FALSE(searcher.NeedUpdate());
}

} // namespace
