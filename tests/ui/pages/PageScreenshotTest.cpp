// Every shared page as a wizard shows it, with real Japanese data, saved as
// pictures of the test run in build/test/screenshots/pages (checked by eye;
// the other tests check the behaviour).

#include "ui/pages/UnitInportCsvTree.h"
#include "ui/pages/UnitKoujijName.h"
#include "ui/pages/UnitNoOstrabel.h"
#include "ui/pages/UnitSelectBks2.h"
#include "ui/pages/UnitSelectExistsKouji.h"
#include "ui/pages/UnitSelectKijunKind.h"
#include "ui/pages/UnitSelectKouji.h"
#include "ui/pages/UnitSelectOrganizeInfo.h"

#include "album/UnitOstrabelApplications.h"
#include "platform/DateUtils.h"
#include "standins/OstrabelInstall.h"

#include "ui/UiTestSupport.h"

#include <QDir>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// Each test places a page in a TPageForm, fills it with data and saves one picture for each state
// worth seeing. The tests state no expectation of their own, so a wrong layout shows only in the
// pictures. Data handed to a page by pointer is declared before its form, so that it outlives the
// page.
class PageScreenshot : public ::testing::Test {
protected:
    // Runs once before the first test; mkpath also succeeds when the folder is already there.
    static void SetUpTestSuite() { QDir().mkpath(ScreenshotFolder() + "/pages"); }
    // The body runs before home is destroyed, so dialogs still open are closed while their files
    // exist.
    ~PageScreenshot() override { CloseAllDialogs(); }

    // Events are processed after show() so that layout and painting are done before the picture is
    // taken. Showing a visible form again changes nothing, so one form can be saved in several
    // states.
    static void Save(TPageForm& form, const QString& name) {
        form.show();
        ProcessEvents();
        SaveScreenshot(&form, "pages/" + name);
    }

    testsupport::IsolatedHome home;
};

TEST_F(PageScreenshot, KijunKind) {
    TPageForm form("対象工事の要領を選択してください");
    auto* page = form.Place(new TSelectKijunKindFrame(nullptr));
    page->SetSelectedKijunKind(TOstrabelKijunKind::gkkCals);
    Save(form, "01-select_kijun_kind");
}

TEST_F(PageScreenshot, NoAlbumProgram) {
    TPageForm form("「Ostrabel」のVer17以降が必要です。");
    form.Place(new TNoOstrabelFrame(nullptr));
    Save(form, "02-no_ostrabel");
    // The same frame once more, this time with its text replaced through SetText.
    TPageForm blackboard("「Ostrabel」のVer17以降が必要です。");
    blackboard.Place(new TNoOstrabelFrame(nullptr))
        ->SetText("電子納品対応の黒板を作成するためには「Ostrabel」のVer17以降がインストールされている必要が"
                  "あります。");
    Save(blackboard, "03-no_ostrabel_blackboard");
}

TEST_F(PageScreenshot, BookShelves) {
    standins::TOstrabelInstall install(home.Path() + "/Ostrabel");
    const QString data = home.Path() + "/Data";
    QDir().mkpath(data);
    install.WriteProfile({{"RootDir", data}});
    OstrabelApplications().Initialize();
    // The shelves differ in the details they carry: data1 has all five, data2 has no dates, and
    // data10 has a start date without an end and neither year nor number. The pictures so show
    // missing details beside full ones.
    standins::AddBookShelf(data, "data1", "国道1号線改良工事（その2）", 25,
                           {{"発注年度", "2024"},
                            {"工事番号", "R6-0123"},
                            {"発注者名称", "国土交通省 関東地方整備局"},
                            {"工期開始日", "20240401"},
                            {"工期終了日", "20250331"}});
    standins::AddBookShelf(
        data, "data2", "県営かんがい排水事業 第3工区 用水路改修工事", 73,
        {{"発注年度", "2023"}, {"工事番号", "農-2023-00457-AB"}, {"発注者名称", "○○県農林水産部"}});
    standins::AddBookShelf(data, "data10", "首都高速道路 橋梁補修工事", 304,
                           {{"工期開始日", "20241001"}, {"発注者名称", "首都高速道路株式会社 東京西局"}});
    TPageForm form("写真整理情報を取得するOstrabelの本棚を選択してください");
    auto* page = form.Place(new TSelectBksFrame2(nullptr));
    page->SetBookShelfGroups(
        {TOstrabelKijunGroup::gkgKokudo, TOstrabelKijunGroup::gkgNourin, TOstrabelKijunGroup::gkgKousoku});
    Save(form, "04-select_bks");
    // The current shelf is given by the same name, folder and number it was added with above.
    page->SelectBks("県営かんがい排水事業 第3工区 用水路改修工事", data + "/data2", 73);
    Save(form, "05-select_bks_current");
    // The scroll range is known only after the list has been laid out, which the Save before this
    // has done.
    page->DGBks->horizontalScrollBar()->setValue(page->DGBks->horizontalScrollBar()->maximum());
    Save(form, "05-select_bks_right");
    // Ends what Initialize began before the temporary home goes away with the fixture.
    OstrabelApplications().Finalize();
}

TEST_F(PageScreenshot, CsvTreeFile) {
    TPageForm form("写真整理情報を入力したマスタ（CSV）を読み込みます");
    auto* page = form.Place(new TInportCsvTreeFrame(nullptr));
    Save(form, "06-inport_csv_tree_empty");
    page->SetCsvFilePath("/home/user/デスクトップ/写真整理情報/国道1号線改良工事.csv");
    Save(form, "07-inport_csv_tree");
}

// Builds a tree from (parent id, id, name) entries below a root with id 1. A parent has to be
// listed before its children, because found.at throws for an id not yet seen. The caller owns the
// tree and must keep it as long as a page shows it.
std::unique_ptr<TKoujiMasterItem> Tree(const QString& rootName,
                                       const QList<std::tuple<int, int, QString>>& nodes) {
    auto root = std::make_unique<TKoujiMasterItem>(1, 0, rootName);
    std::map<int, TKoujiMasterItem*> found{{1, root.get()}};
    for (const auto& [parent, id, name] : nodes) {
        auto node = std::make_unique<TKoujiMasterItem>(id, parent, name);
        // The plain pointer is noted before AddChild is given the unique_ptr, since later entries
        // look their parent up by id.
        found[id] = node.get();
        found.at(parent)->AddChild(node);
    }
    return root;
}

TEST_F(PageScreenshot, ClassificationTree) {
    // Besides ordinary names the tree holds one far too long for a row and, as id 10, an empty
    // one.
    auto root = Tree("国道1号線改良工事", {{1, 2, "工事"},
                                           {2, 3, "施工状況写真"},
                                           {3, 4, "道路土工"},
                                           {4, 5, "掘削工"},
                                           {5, 6,
                                            "床掘り（掘削土の運搬・仮置き・埋戻し・締固め・余剰土の処分・法面"
                                            "整形・基面整正を含む細別の長い名前）"},
                                           {4, 7, "盛土工"},
                                           {3, 8, "舗装工"},
                                           {2, 9, "品質管理写真"},
                                           {1, 10, ""}});
    TPageForm form("撮影する写真情報を選択してください");
    auto* page = form.Place(new TSelectOrganizeInfoFrame(nullptr));
    page->SetKoujiMasterRoot(root.get(), true, false);
    // The four steps lead through ids 2, 3 and 4 to id 5, 掘削工. The mark is set on the tree
    // directly, past the page, so the model then has to be told to repaint.
    OrganizeTree::ToggleSelected(*root->GetChild(0)->GetChild(0)->GetChild(0)->GetChild(0));
    page->Model()->Repaint();
    Save(form, "08-select_organize_info");

    auto building =
        Tree("県庁舎改修工事", {{1, 2, "建築"}, {2, 3, "仮設工事"}, {3, 4, "足場"}, {2, 5, "躯体工事"}});
    TPageForm eizen("撮影する写真情報を選択してください");
    auto* eizenPage = eizen.Place(new TSelectOrganizeInfoFrame(nullptr));
    eizenPage->SetKoujiMasterRoot(building.get(), true, true);
    Save(eizen, "09-select_organize_info_eizen");
}

TEST_F(PageScreenshot, KoujiList) {
    TKoujiItems items;
    const std::pair<QString, int> koujis[] = {{"市道3号線舗装工事", 3},
                                              {"県営住宅新築工事（第2期）", 20},
                                              {"橋梁補修工事", 11},
                                              {"一級河川○○川護岸改修工事 その3 （左岸 第2工区 "
                                               "低水護岸・根固め工・高水敷整正工・管理用通路・付帯施設）",
                                               27}};
    // The last argument makes FindKoujiItem add a name that is not there yet, so its result can be
    // used at once. The dates, 3, 20, 11 and 27 May, come out of order, so the picture shows the
    // order the page gives them.
    for (const auto& [name, day] : koujis)
        items.FindKoujiItem(name, 0, 0, true)->SetLastDate(EncodeDateTime(2024, 5, day));
    TPageForm form("工事を選択してください");
    auto* page = form.Place(new TSelectDataFrame(nullptr));
    page->SetKoujiItems(&items, {TOstrabelKijunGroup::gkgUnknown, TOstrabelKijunGroup::gkgNormal});
    page->NewEntryClick();
    Save(form, "10-select_data_new");
    page->SelectKoujiName("橋梁補修工事");
    Save(form, "11-select_data_kouji");
}

TEST_F(PageScreenshot, KoujiName) {
    TPageForm form("工事情報を入力してください");
    auto* page = form.Place(new TKoujiNameFrame(nullptr));
    page->SetKoujiInfo("一般国道1号線 ○○地区道路改良工事", "株式会社タルビソル建設\r\n東京支店", false);
    Save(form, "12-kouji_name");
    TPageForm cals("工事情報を入力してください");
    // This name has a line break and 𠀋, a character of two UTF-16 units, to show how both are
    // drawn.
    cals.Place(new TKoujiNameFrame(nullptr))
        ->SetKoujiInfo("令和6年度 国道1号線改良工事\r\n（その2）𠀋地区", "", true);
    Save(cals, "13-kouji_name_cals");
}

TEST_F(PageScreenshot, ExistingKoujis) {
    // Only the addresses matter: each entry carries a pointer as its identity, and &b picks the
    // second one whatever the integers hold.
    int a = 0, b = 0, c = 0;
    TPageForm form("工事を選択してください");
    auto* page = form.Place(new TSelectExistsKoujiFrame(nullptr));
    page->SetKoujiList({{"市道3号線舗装工事", &a}, {"県営住宅新築工事（第2期）", &b}, {"橋梁補修工事", &c}});
    page->SetSelected(&b);
    Save(form, "14-select_exists_kouji");
}

} // namespace
