// The pages around the album program: the one that tells it is missing and
// the choice of a CSV tree file.

#include "ui/pages/UnitInportCsvTree.h"
#include "ui/pages/UnitNoOstrabel.h"

#include "platform/SpecialFolders.h"

#include "ui/UiTestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// The frame is built before either address is set and serves both clicks, so the address has to be
// read from the environment at the moment of the click, not in the constructor.
TEST(NoOstrabelPage, TheButtonOpensTheAlbumProgramsPageOnTheMakersSite) {
    testsupport::IsolatedHome home;
    ScopedShellOpen shell;
    TNoOstrabelFrame frame(nullptr);
    {
        testsupport::ScopedEnv site("TARVISOL_MAKER_SITE_URL", "https://maker.example.jp");
        frame.Button1->click();
    }
    EXPECT_EQ(shell.Opened,
              QStringList({"https://maker.example.jp/software/harvane/v1/redirect/?action=daichou"}));
    {
        testsupport::ScopedEnv site("TARVISOL_MAKER_SITE_URL", "");
        frame.Button1->click();
    }
    // The count is still 1, so the click with an empty address opened nothing.
    EXPECT_EQ(shell.Opened.size(), 1);
}

TEST(CsvTreePage, TheChosenFileGoesIntoTheBoxAndItsFolderIsRemembered) {
    testsupport::IsolatedHome home;
    ScopedDialogAnswers dialogs;
    const QString desktop = SpecialFolderPath(TSpecialFolder::Desktop);
    const QString folder = home.Path() + "/写真整理情報";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The last folder is static and outlives any one frame. It is cleared here so that the first
    // dialog starts on the desktop, and again at the end so that later tests do not start in this
    // one's folder.
    TInportCsvTreeFrame::SetLastFolder("");
    TInportCsvTreeFrame frame(nullptr);
    int changes = 0;
    frame.SetOnPathChanged([&](QObject*) { ++changes; });

    dialogs.OpenAnswers << QStringList{folder + "/国道1号線.csv"};
    frame.OpenButtonClick();
    // An assertion that stops the test, since the next lines read Opens[0].
    ASSERT_EQ(dialogs.Opens.size(), 1);
    EXPECT_EQ(dialogs.Opens[0].InitialDir, desktop);
    EXPECT_EQ(dialogs.Opens[0].Filter, "CSVファイル|*.csv");
    EXPECT_EQ(frame.CsvFilePath(), QDir::toNativeSeparators(folder + "/国道1号線.csv"));
    EXPECT_EQ(changes, 1);

    dialogs.OpenAnswers << QStringList{};
    frame.OpenButtonClick(); // canceled: the box keeps its path
    EXPECT_EQ(dialogs.Opens[1].InitialDir, folder);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(frame.CsvFilePath(), QDir::toNativeSeparators(folder + "/国道1号線.csv"));

    // With the folder gone from disk, a remembered path falls back to the desktop just as an empty
    // one does.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(InitialCsvFolder(folder, desktop), desktop);
    EXPECT_EQ(InitialCsvFolder("", desktop), desktop);
    TInportCsvTreeFrame::SetLastFolder("");
}

} // namespace
