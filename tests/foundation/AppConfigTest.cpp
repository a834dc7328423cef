/*
 * Checks how the application's folder paths are built, how kouji names become folder names, and
 * how the self-update request is kept. The folder getters share one root, taken from the
 * environment, and fail with EAppConfigError when no home can be found. Kouji folders add a name
 * rule on top: one replaces characters with dashes, the other with full-width forms.
 */
#include "foundation/UnitAppConfig.h"

#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using testsupport::IsolatedHome;
using testsupport::ScopedEnv;

TEST(AppConfig, DataFoldersLieUnderTheUserApplicationData) {
    IsolatedHome home;
    const QString root = home.Path() + "/AppData/Morvi/TarvisolPad";
    EXPECT_EQ(GetAppDataFolder(), root);
    // All these getters share one signature, so a table of function pointers can compare each with
    // the root plus its suffix.
    const std::pair<QString (*)(), const char*> folders[] = {
        {GetKokubanDataFolder, "/Kokuban/Data"},
        {GetUpdaterFolder, "/Updater"},
        {GetKokubanTmplsFolder, "/KokubanTmpls"},
        {GetAlbumDataFolder, "/AlbumData"},
        {GetAppTempFolder, "/Temp"},
        {GetStationsFolder, "/Stations"},
        {GetLogFolder, "/Log"},
        {GetCacheFolder, "/Cache"},
        {GetRegistHistoryFolder, "/RegistHistory"},
        {GetDLTmplsFolder, "/DLTmpls"},
    };
    for (const auto& [getter, name] : folders) {
        SCOPED_TRACE(name);
        EXPECT_EQ(getter(), root + name);
    }
    // Only paths are built.
    EXPECT_FALSE(QDir(root).exists());
}

TEST(AppConfig, NoDataRootWithoutAHome) {
    // All three variables are blanked, since any of them could otherwise supply a folder on the
    // machine running the tests.
    ScopedEnv appData("TARVISOL_APPDATA_DIR", "");
    ScopedEnv home("HOME", "");
    ScopedEnv xdg("XDG_DATA_HOME", "");
    for (auto getter : {GetAppDataFolder, GetLogFolder}) {
        try {
            getter();
            ADD_FAILURE() << "a data folder without a home";
        } catch (const EAppConfigError& e) {
            EXPECT_EQ(e.Message(), "The application data folder cannot be found.");
        }
    }
    // The kouji folder is built on the same root, so the missing home surfaces here too, even for
    // a usable name.
    EXPECT_THROW(GetKoujiDataFolder("a"), EAppConfigError);
}

TEST(AppConfig, TheTwoNameRules) {
    struct Case {
        QString given;
        QString invalidReplaced;
        QString fullWidth;
    };
    // The two rules differ in more than the replacement. The dash rule turns each of \r, \n and
    // tab into its own dash and leaves dots alone. The full-width rule drops line breaks, keeps
    // the tab and the |, and widens dots, so ".." no longer means the parent folder.
    const Case cases[] = {
        {"A:B|C", "A-B-C", QString::fromUtf16(u"A：B|C")},
        {"a.b", "a.b", QString::fromUtf16(u"a．b")},
        {"..", "..", QString::fromUtf16(u"．．")},
        {"<>:*?/\\\"", "--------", QString::fromUtf16(u"＜＞：＊？／￥”")},
        {"x\r\ny\tz", "x--y-z", "xy\tz"},
        {QString::fromUtf16(u"工事 2024"), QString::fromUtf16(u"工事 2024"),
         QString::fromUtf16(u"工事 2024")},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // Both functions change their argument in place, so each gets its own copy of the input.
        QString invalid = c.given;
        ReplaceInvalidFileNameChars(invalid);
        EXPECT_EQ(invalid, c.invalidReplaced);
        QString full = c.given;
        ReplaceToFullWidthChars(full);
        EXPECT_EQ(full, c.fullWidth);
    }
}

TEST(AppConfig, KoujiFolders) {
    IsolatedHome home;
    const QString data = GetKokubanDataFolder() + "/";
    // Outer spaces go, but a trailing tab becomes a dash. In "a/../b" the slashes turn into
    // dashes, so the dots stay inside one folder name and cannot climb out of the data folder.
    // "..a" passes because only a name that is nothing but "." or ".." is refused.
    const std::pair<QString, QString> accepted[] = {
        {"a.b", "a.b"},     {QString::fromUtf16(u"  工事 1\t"), QString::fromUtf16(u"工事 1-")},
        {"A:B|C", "A-B-C"}, {"a/../b", "a-..-b"},
        {"..a", "..a"},
    };
    for (const auto& [name, folder] : accepted) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(GetKoujiDataFolder(name), data + folder);
    }
    // Nothing may map onto the data folder itself or its parent.
    for (const QString& name : {QString(), QString("   "), QString("\t"), QString("."), QString(".."),
                                QString(" .. "), QString("\x01")}) {
        SCOPED_TRACE(name.toStdString());
        try {
            GetKoujiDataFolder(name);
            ADD_FAILURE() << "accepted";
        } catch (const EAppConfigError& e) {
            // The same message serves for every refused name, including dots and the control
            // character, not just for empty ones. " .. " shows that outer spaces are ignored
            // before the dots are checked.
            EXPECT_EQ(e.Message(), "AKoujiName is empty.");
        }
    }

    EXPECT_EQ(GetPadKoujiFolderName("a.b"), QString::fromUtf16(u"a．b"));
    // This rule is looser than GetKoujiDataFolder: blanks are kept as they are, and only a truly
    // empty name is refused.
    EXPECT_EQ(GetPadKoujiFolderName("   "), "   ");
    EXPECT_THROW(GetPadKoujiFolderName(""), EAppConfigError);
}

TEST(AppConfig, SelfUpdateRequest) {
    // The request lives in process-wide state, so these first checks hold only if no earlier test
    // left it set.
    EXPECT_FALSE(GetUpdateOnExit());
    EXPECT_EQ(GetUpdateInstallerPath(), "");
    SetUpdateOnExit(true);
    SetUpdateInstallerPath("/data/Updater/setup.exe");
    EXPECT_TRUE(GetUpdateOnExit());
    EXPECT_EQ(GetUpdateInstallerPath(), "/data/Updater/setup.exe");
    // Puts the defaults back, because the values would outlast this test.
    SetUpdateOnExit(false);
    SetUpdateInstallerPath("");
}

} // namespace
