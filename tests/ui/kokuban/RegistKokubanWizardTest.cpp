// The blackboard registration wizard walked as a user walks it, against the
// tablet simulator of each generation and the album program's files: Next and
// Back through the buttons' own actions, rows picked on the pages, messages
// answered; plus the wizard's decisions on plain values.

#include "ui/kokuban/UnitRegistKokubanForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/kokuban/UnitAddKokubanFrame.h"
#include "ui/kokuban/UnitAddMamezuForm.h"
#include "ui/kokuban/UnitConfirmKokubanForm2.h"
#include "ui/kokuban/UnitKokubanData.h"
#include "ui/kokuban/UnitKokubanGrid.h"
#include "ui/kokuban/UnitKokubanSender.h"
#include "ui/kokuban/UnitKokubanWizardRules.h"
#include "ui/kokuban/UnitSelectKokuban.h"
#include "ui/kokuban/UnitTextAlignDialog.h"
#include "ui/pages/UnitInportCsvTree.h"
#include "ui/pages/UnitKoujijName.h"
#include "ui/pages/UnitSelectBks2.h"
#include "ui/pages/UnitSelectKijunKind.h"
#include "ui/pages/UnitSelectKouji.h"
#include "ui/pages/UnitSelectOrganizeInfo.h"

#include "album/UnitCsvTree.h"
#include "album/UnitKoujiInfo.h"
#include "album/UnitKoujiMaster.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitRegistMemory.h"
#include "foundation/UnitBootUtils.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "foundation/UnitConnectOptions.h"
#include "kokuban_export/UnitKokubanExporter.h"
#include "kokuban_export/UnitKokubanExporter2.h"
#include "kokuban_export/UnitPDFCreator.h"
#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"
#include "platform/CodePage.h"
#include "platform/DateUtils.h"
#include "platform/FolderDevice.h"
#include "platform/Json.h"
#include "platform/Stream.h"

#include "ClassificationMasters.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "UpdateTestSupport.h"
#include "WorkerHold.h"
#include "standins/OstrabelInstall.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using standins::TabletGeneration;
using M = KokubanWizardRules::TMainMode;
namespace Text = KokubanWizardText;
namespace Rules = KokubanWizardRules;

// --- decisions on plain values

TEST(KokubanWizardRules, BackLeadsBackAlongTheWalk) {
    using K = TOstrabelKijunKind;
    using S = Rules::TBackStep;
    using SK = S::TKind;
    // The first five fields are the arguments of BackStep in their order, and step is the whole
    // answer. Close and Nothing lead to no mode, so their rows carry mmNone, which is compared as
    // well.
    struct Case {
        M mode;
        K kind;
        bool csv, normalInfo, exist;
        S step;
    };
    // Rows that share a mode show which flag decides. From mmSelectOrganizeInfo the general kind
    // goes to mmSelectData even with csv set, while the CALS kind follows csv. From
    // mmSelectKokuban the general kind tries normalInfo first, then exist, and with neither goes
    // back to mmKoujiName, where the name was typed.
    const Case cases[] = {
        {M::mmSelectKijun, K::gkkNormal, false, false, false, {SK::Close, M::mmNone}},
        {M::mmFinished, K::gkkCals, false, false, false, {SK::Close, M::mmNone}},
        {M::mmDeviceError, K::gkkCals, false, false, false, {SK::Close, M::mmNone}},
        {M::mmNoOstrabel, K::gkkCals, false, false, false, {SK::Enter, M::mmSelectKijun}},
        {M::mmInportCSVTree, K::gkkCals, true, false, false, {SK::Enter, M::mmSelectKijunKouji}},
        {M::mmSelectOrganizeInfo, K::gkkNormal, true, true, true, {SK::Enter, M::mmSelectData}},
        {M::mmSelectOrganizeInfo, K::gkkCals, true, false, false, {SK::Enter, M::mmInportCSVTree}},
        {M::mmSelectOrganizeInfo, K::gkkCals, false, false, false, {SK::Enter, M::mmSelectKijunKouji}},
        {M::mmKoujiName, K::gkkCals, false, false, false, {SK::Enter, M::mmSelectKijunKouji}},
        {M::mmKoujiName, K::gkkNormal, false, false, false, {SK::Enter, M::mmSelectData}},
        {M::mmSelectKokuban, K::gkkCals, false, false, false, {SK::Enter, M::mmSelectOrganizeInfo}},
        {M::mmSelectKokuban, K::gkkNormal, false, true, true, {SK::Enter, M::mmSelectOrganizeInfo}},
        {M::mmSelectKokuban, K::gkkNormal, false, false, true, {SK::Enter, M::mmSelectData}},
        {M::mmSelectKokuban, K::gkkNormal, false, false, false, {SK::Enter, M::mmKoujiName}},
        {M::mmAddKokuban, K::gkkNormal, false, false, false, {SK::Enter, M::mmSelectKokuban}},
        {M::mmCalsData, K::gkkCals, false, false, false, {SK::Enter, M::mmSelectKokuban}},
        {M::mmUpdateTmpls, K::gkkNormal, false, false, false, {SK::Nothing, M::mmNone}},
        {M::mmInitialize, K::gkkNormal, false, false, false, {SK::Nothing, M::mmNone}},
    };
    // Several rows have the same mode, so the traced number narrows a failure to a group of rows.
    // The row itself is found by its expected step.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(Rules::BackStep(c.mode, c.kind, c.csv, c.normalInfo, c.exist), c.step);
    }
}

TEST(KokubanWizardRules, CalsBookShelfChecksInTheirOrderWithTheNameLimitsAtTheEdge) {
    TKoujiItems items;
    // With true as the last argument the lookup also enters a kouji that is missing, so the list
    // holds this name under 73. A bookshelf of the same name under 25 then clashes with it, while
    // one under 73 counts as the same kouji and passes.
    items.FindKoujiItem("県道工事", 73, 0, true);
    const QString a127(127, u'a');
    // In UTF-8 each あ takes three bytes: 85 of them make 255, and 84 plus four Latin letters make
    // 256. Both names stay far below 127 characters, 85 and 88 of them, so nothing but the byte
    // limit can decide these two rows.
    const QString bytes255 = QString(85, u'あ');              // 255 bytes, 85 characters
    const QString bytes256 = QString(84, u'あ') + "abcd"; // 256 bytes
    struct Case {
        QString name;
        int32_t kijun;
        bool newEizen;
        QString message;
    };
    // Number 31 is refused when newEizen is false, and number 4 is refused although newEizen is
    // true. The name of 128 工 is 384 bytes long and so breaks both limits. Its expected message is
    // the one about characters, which pins the order of the two checks.
    const Case cases[] = {
        {"新庁舎", 31, false, Text::NewEizenRefused},
        {"新庁舎", 31, true, {}},
        {"旧庁舎", 4, true, Text::OldEizenRefused},
        {"県道工事", 25, true, Text::SameNameExists},
        {"県道工事", 73, true, {}},
        {"県道工事\r\n", 25, true, {}}, // only the same name counts
        {a127, 25, true, {}},
        {a127 + u'a', 25, true, Text::NameOver127Chars},
        {QString(128, u'工'), 25, true, Text::NameOver127Chars}, // the characters are counted first
        {bytes255, 25, true, {}},
        {bytes256, 25, true, Text::NameOver255Bytes},
    };
    for (const Case& c : cases) {
        // The trace keeps the first eight characters, because some of the names are over a hundred
        // characters long. The number is added to tell apart rows that use the same name.
        SCOPED_TRACE(c.name.left(8).toStdString() + " " + std::to_string(c.kijun));
        EXPECT_EQ(Rules::CalsBookShelfRefusal(c.name, c.kijun, c.newEizen, &items), c.message);
    }
}

// A general kouji typed by hand is remembered under the number the tablet's
// list gives it back with: always 0 on the second generation, whose list
// reads no number for such a kouji.
TEST(KokubanWizardRules, ATypedKoujiTakesTheNumberTheTabletListsItWith) {
    testsupport::IsolatedHome home; // no album program: no bookshelf
    TKoujiItems items;
    // These two listed kouji give the third-generation rows something to match. Without them each
    // name would get the default number, and the lookup by name would go untested.
    items.FindKoujiItem("県道工事", 25, 0, true);
    items.FindKoujiItem("Route 9", 9, 0, true);
    struct Case {
        QString name;
        bool pad3;
        int32_t number;
    };
    // The same three names run once per generation, so the differing numbers come from pad3 alone.
    // For example, 県道工事 is listed under 25 and gets 25 with pad3 set, but 0 without it.
    const Case cases[] = {
        {"新しい工事", true, 76}, // general building works by default
        {"route 9", true, 9},     // a listed kouji of that name, ignoring case
        {"県道工事", true, 25},
        {"新しい工事", false, 0},
        {"route 9", false, 0},
        {"県道工事", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.pad3 ? " third" : " second"));
        EXPECT_EQ(Rules::TypedKoujiReferenceNumber(&items, c.name, c.pad3), c.number);
    }
}

// Several conditions can be set in one failure, and the message speaks of one of them. The rows
// that set two show the order: the line limit wins over empty fields, empty fields over too long
// ones, and an unreadable master over too long ones.
TEST(KokubanWizardRules, AFailedCsvTreeGetsTheMessageOfItsFirstCondition) {
    using T = TOrganizeInfoType;
    const QString incomplete = "入力内容に不備があります。\r\n";
    struct Case {
        const char* what;
        Rules::TCsvTreeFailure failure;
        bool eizen;
        QString message;
    };
    // Two conditions at once: 写真区分 is empty and 工種 is too long. The expected text names 写真区分
    // alone, so the user hears about the missing entry first.
    Rules::TCsvTreeFailure emptyAndLong;
    emptyAndLong.EmptyDataTypes = {T::oitKubun};
    emptyAndLong.TooLongDataTypes = {T::oitKoushu};
    // For building works the same two types go by other titles: oitDaibunrui is shown as 工事種目 and
    // oitKoushu as 詳細. In the row that is not eizen they appear as 写真-大分類 and 工種.
    Rules::TCsvTreeFailure eizenEmpty;
    eizenEmpty.EmptyDataTypes = {T::oitDaibunrui, T::oitKoushu};
    // The types are given with oitSaibetu first, yet the message names 大分類, 工種 and 細別 in this
    // order, so it does not follow the order written here. With three titles a line break comes
    // before を入力してください, and with two titles there is none.
    Rules::TCsvTreeFailure threeEmpty;
    threeEmpty.EmptyDataTypes = {T::oitSaibetu, T::oitDaibunrui, T::oitKoushu};
    Rules::TCsvTreeFailure limit;
    limit.LimitOver = true;
    limit.EmptyDataTypes = {T::oitKubun};
    Rules::TCsvTreeFailure open;
    open.OpenErrorRaised = true;
    Rules::TCsvTreeFailure master;
    master.MasterReadErrorRaised = true;
    master.TooLongDataTypes = {T::oitKoushu};
    // MaxInfoLength is part of the wording: the 127 set here is the 127 of the expected text.
    Rules::TCsvTreeFailure tooLong;
    tooLong.TooLongDataTypes = {T::oitKoushu, T::oitPhotoTitle};
    tooLong.MaxInfoLength = 127;
    // The names arrive joined by a slash and are put into the sentence as they are. The message is
    // then broken after every eleven characters, even within a name: 完成写真 is split before its last
    // character. A search for a name in this message has to remove the breaks first.
    Rules::TCsvTreeFailure kubun;
    kubun.KubunErrorRaised = true;
    kubun.KubunNames = "施工状況写真/着手前及び完成写真";
    const Case cases[] = {
        {"empty before too long", emptyAndLong, false, incomplete + "『写真区分』を入力してください。"},
        {"building works titles", eizenEmpty, true, incomplete + "『工事種目』『詳細』を入力してください。"},
        {"three titles break the line", threeEmpty, false,
         incomplete + "『写真-大分類』『工種』『細別』\r\nを入力してください。"},
        {"line limit first", limit, false, incomplete + "工事写真情報を2000行以内に収めてください。"},
        {"open file", open, false, "写真整理情報の読み込みに失敗しました。\r\nCSVファイルを閉じてから再実行してください。"},
        {"unreadable master", master, false, Text::CsvMasterUnreadable},
        {"too long", tooLong, false,
         incomplete + "「工種」「写真タイトル」に入力で\r\nきる文字数は127文字までです。"},
        {"kubun", kubun, false, "写真区分には「施工状況\r\n写真/着手前及び完成写\r\n真」の区分からいずれか\r\nを入力してください。"},
        {"nothing known", {}, false, Text::CsvImportFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are compared as UTF-8 strings, so that a failure prints the two messages as
        // text.
        EXPECT_EQ(Rules::CsvTreeFailedMessage(c.failure, c.eizen).toStdString(), c.message.toStdString());
    }
}

TEST(KokubanWizardRules, TheMasterDownloadQuestionNamesAMissingMastersStandard) {
    // With a master present the question is the fixed text and the standard's number plays no part
    // in it. Without one, the standard's name is looked up from the number and stands on a line of
    // its own.
    EXPECT_EQ(Rules::MasterDownloadQuestion(true, 25), Text::MasterExists);
    EXPECT_EQ(Rules::MasterDownloadQuestion(false, 25),
              "写真整理情報が設定されていません。\r\n" + TOstrabelBookShelf::NumberToKijunName(25) +
                  "\r\nのマスタをダウンロードしますか？");
}

TEST(TemplatePages, OfferedTypesLeaveOutHiddenOnesAndOfferEachOnce) {
    // The first list leads in its own order: 20 and 3 stay, the second 20 is a duplicate and 15 is
    // hidden. Then the types 0 to 13 follow, without 3, which is already there, and without 4,
    // which is hidden. Fourteen types remain.
    EXPECT_EQ(OfferedKokubanTypes({20, 3, 20, 15}, {15, 4}),
              (TKokubanTypes{20, 3, 0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

// The template remembered for a kouji is chosen after the page has its size:
// choosing it must bring its row into view, also back up to the first row.
TEST(TemplatePages, AChosenTemplateIsScrolledIntoView) {
    TSelectKokubanFrame page(nullptr);
    // The page gets its size and is shown before the templates are set, because scrolling a row
    // into view depends on how many rows the grid can show.
    page.resize(938, 448);
    page.show();
    ProcessEvents();
    // No types are given and none are hidden, so the page offers the types 0 to 13, the fourteen
    // counted below.
    page.InitKokubans({}, {}, TKokubanColor::kcGreen);
    const std::vector<int32_t> shown = page.ShownTypes();
    ASSERT_EQ(shown.size(), 14u);
    // If all rows fitted into the view, each choice would be visible without scrolling and the
    // checks below would prove nothing.
    ASSERT_GT(page.DGKokuban->RowCount(), page.DGKokuban->VisibleRowCount());
    // Each choice starts from the scroll position the one before it left: down to the last row,
    // back up to the first, then down and up again by smaller steps.
    for (const int32_t type : {13, 0, 9, 4}) {
        SCOPED_TRACE(type);
        page.SetKokubanType(type);
        ASSERT_EQ(page.KokubanType(), type);
        // The cells are filled row by row, so the position in the list divided by the column
        // count, rounded down, gives the row. With three columns, for example, position 13 would
        // be in row 4.
        const int row =
            int(std::find(shown.begin(), shown.end(), type) - shown.begin()) / page.DGKokuban->ColCount();
        EXPECT_GE(row, page.DGKokuban->TopRow());
        // At least one row is taken as visible, so the range is not empty even if the grid reports
        // no fully visible row.
        EXPECT_LT(row, page.DGKokuban->TopRow() + std::max(1, page.DGKokuban->VisibleRowCount()));
    }
}

// The arguments after the list are the first item in view, the number of items in view and whether
// the grid moves up. The items in view come first in rising order, then up to four more in the
// direction of movement, nearest first.
TEST(TemplatePages, TheThumbnailQueueTakesTheRowsInViewThenTheWayTheGridMoves) {
    std::vector<std::unique_ptr<TTmplCacheItem>> owned;
    TTmplCacheItemArray all;
    // The queue works on plain pointers, so the vector of owners has to live as long as the items
    // are used.
    for (int id = 0; id < 20; ++id) {
        owned.push_back(std::make_unique<TTmplCacheItem>(id, 1, QString(), QString()));
        all.push_back(owned.back().get());
    }
    const auto ids = [](const TTmplCacheItemArray& items) {
        std::vector<int> result;
        for (const TTmplCacheItem* item : items)
            result.push_back(item->Id());
        return result;
    };
    EXPECT_EQ(ids(ThumbnailQueue(all, 8, 2, false)), (std::vector<int>{8, 9, 10, 11, 12, 13}));
    // Moving up from 8 with two in view, the queue goes on with 7, 6, 5 and 4. The same view
    // moving down goes on with 10 to 13.
    EXPECT_EQ(ids(ThumbnailQueue(all, 8, 2, true)), (std::vector<int>{8, 9, 7, 6, 5, 4}));
    // Both ends of the list cut the queue short. From 18 with four in view only 18 and 19 exist,
    // and from 1 moving up there is one item left above, which is 0.
    EXPECT_EQ(ids(ThumbnailQueue(all, 18, 4, false)), (std::vector<int>{18, 19}));
    EXPECT_EQ(ids(ThumbnailQueue(all, 1, 2, true)), (std::vector<int>{1, 2, 0}));
}

// --- the walks

constexpr int WaitMs = 120000;

QByteArray Cp932Csv(const QStringList& lines) {
    // Each line is converted on its own and ends in CR LF, the last one too, so a file of n lines
    // ends with a line break and not with an open line.
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += UnicodeToAnsi(line) + "\r\n";
    return bytes;
}

// Each test of this class runs once per tablet generation. SetUp provides the album program's
// files and the simulated tablet but opens no wizard: a test first places its bookshelves, kouji
// and faults and then calls Open, so the wizard finds them from its start.
class KokubanWizard : public ::testing::TestWithParam<TabletGeneration> {
protected:
    void SetUp() override {
        install = std::make_unique<standins::TOstrabelInstall>(home.Path() + "/Ostrabel");
        data = home.Path() + "/Data";
        QDir().mkpath(data);
        // The profile that names the data folder is written before Initialize, so the album
        // program's settings already point to the folder where BookShelf puts its files.
        install->WriteProfile({{"RootDir", data}});
        OstrabelApplications().Initialize();
        // This option lives outside the fixture and could carry over from a test that turned it
        // on. It is therefore turned off before each test, and a test that wants the CSV path sets
        // it before Open.
        SetUseCSVTree(false);
        standins::TabletDescription description;
        description.Generation = GetParam();
        if (GetParam() == TabletGeneration::Second)
            description.Model = "M555";
        tablet = std::make_unique<standins::TabletAppSimulator>(description);
    }
    void TearDown() override {
        // The order matters: open dialogs go first, then the form, then the events still queued
        // are handled, and the album program's data is finalized last. This way no window outlives
        // what it shows, and the form is gone while the tablet still exists.
        CloseAllDialogs();
        form.reset();
        ProcessEvents();
        OstrabelApplications().Finalize();
    }

    bool Third() const { return GetParam() == TabletGeneration::Third; }
    QString Gen() const { return Third() ? "pad3" : "pad2"; }

    void Open(const QString& commandBks = {}, bool newEizen = true) {
        // An empty commandBks starts the wizard as from the tile, and a folder path starts it with
        // that bookshelf. The call returns before the first page is there, so callers wait for a
        // mode or a message before they press anything.
        form = CreateRegistKokubanForm({tablet->PnpId(), Third(), true, newEizen, commandBks});
        form->resize(TBaseForm::DesignClientSize);
        form->show();
    }
    bool WaitMode(M mode) {
        // The wait runs the event loop, which delivers the workers' reports. The mode alone would
        // not do: a mode can be entered while its worker still runs, and the next step would then
        // meet a busy wizard. After two minutes the result is false.
        return QTest::qWaitFor([&] { return form->Mode() == mode && !form->WorkerRunning(); }, WaitMs);
    }
    // Waits until the mode is entered and its worker (if any) has ended.
    void ExpectMode(M mode) {
        // A failed fatal assertion leaves this helper but not the test that called it, so the test
        // goes on and may report further failures. The first failure, with both mode numbers, is
        // the one to read.
        ASSERT_TRUE(WaitMode(mode)) << "mode " << int(form->Mode()) << " instead of " << int(mode);
    }
    // The button's action is run directly instead of through a mouse click, so the wizard's own
    // checks decide what happens.
    void Next() { form->PBNext->OnClick(); }
    void Back() { form->PBBack->OnClick(); }
    // The message that is up, answered.
    QString Answer(bool yes, const QString& shot = {}) {
        // When no message comes, the returned text equals none of the expected ones, so the
        // comparison at the caller fails and says what was missing. Fatal assertions cannot be
        // used here, as the function returns a value.
        if (!QTest::qWaitFor([] { return ShownConfirmDialog() != nullptr; }, WaitMs))
            return "(no message)";
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        // The text is read before the dialog is closed, because closing may end the dialog and
        // lead straight to the next page or the next message.
        const QString text = dialog->Title();
        if (!shot.isEmpty())
            SaveScreenshot(form.get(), shot);
        dialog->CloseWithResult(yes);
        ProcessEvents();
        return text;
    }
    void Shot(const QString& name) {
        // Pending paint and layout events are handled first, so the picture shows the page as it
        // is now and not the one before it.
        ProcessEvents();
        SaveScreenshot(form.get(), "kokuban/" + name);
    }

    // A bookshelf of the album program with its classification master.
    QString BookShelf(const QString& folder, const QString& name, int kijun,
                      const QList<masters::TTreeRow>& rows = {{1, 0, "R"},
                                                              {2, 1, "施工状況写真"},
                                                              {3, 2, "道路土工"},
                                                              {4, 3, "掘削工"}}) {
        // The default rows form one chain of four classes, each below the one before. An empty
        // list of rows gives a bookshelf whose master has no classes, which the wizard treats
        // differently from a filled one.
        const QString path = standins::AddBookShelf(data, folder, name, kijun);
        masters::WriteKoujiMaster(path, rows);
        return path;
    }

    // The walk from the start to the template choice of a kouji typed by hand.
    void WalkToKoujiName() {
        // This needs a form just opened. It also checks that Next is off until a kind is picked,
        // and it ends on the name page with no name entered, so the caller decides what is typed
        // there.
        ExpectMode(M::mmSelectKijun);
        EXPECT_FALSE(form->BtnNextEnabled());
        form->Page<TSelectKijunKindFrame>()->PBNormal->OnClick();
        EXPECT_TRUE(form->BtnNextEnabled());
        Next();
        ExpectMode(M::mmSelectData);
        form->Page<TSelectDataFrame>()->NewEntryClick();
        Next();
        ExpectMode(M::mmKoujiName);
    }

    // Picks the bookshelf of that folder on the bookshelf page as a click does.
    static void PickBookShelf(TSelectBksFrame2* page, const QString& folder) {
        // The folder identifies the bookshelf, not its name, so the tests can use names that are
        // too long or refused without any effect on the search.
        auto* model = static_cast<TBookShelfGridModel*>(page->DGBks->model());
        for (size_t i = 0; i < model->BookShelves().size(); ++i) {
            const auto& shelf = *model->BookShelves()[i];
            // The two paths are compared as folders, so a trailing slash or another spelling of
            // the same path does not prevent the match.
            if (QDir(shelf.DataFolderPath()) == QDir(folder)) {
                page->SelectBks(shelf.BookShelfName(), shelf.DataFolderPath(), shelf.KijunNo());
                page->DGBks->OnClick();
                return;
            }
        }
        ADD_FAILURE() << "no bookshelf " << folder.toStdString();
    }

    // The walk to the grid of a kouji typed by hand; null where it stops.
    // AImportFolder: the second generation's tablet has the folder it takes boards in from.
    TKokubanDataFrame* WalkToTheGrid(bool AImportFolder = true) {
        // The folder has to be there before the boards are sent. A test passes false to see what
        // the second generation does without it, and for the third generation the argument has no
        // effect.
        if (!Third() && AImportFolder)
            tablet->MakeFolder("DCIM/TarvCamera/.template/.inport");
        Open();
        WalkToKoujiName();
        form->Page<TKoujiNameFrame>()->MemoKoujiName->SetText("送る工事");
        Next();
        // Each failed step ends the walk with null instead of a fatal assertion, which a function
        // with a return value cannot hold. The caller has to test the pointer before using it.
        if (!WaitMode(M::mmSelectKokuban))
            return nullptr;
        Next();
        if (!ShownConfirmKokubanForm())
            return nullptr;
        ShownConfirmKokubanForm()->PBYes->OnClick();
        ProcessEvents();
        if (!WaitMode(M::mmNormalData))
            return nullptr;
        return form->Page<TKokubanDataFrame>();
    }
    // The same with one board typed.
    TKokubanDataFrame* WalkToTheGridWithABoard(bool AImportFolder = true) {
        TKokubanDataFrame* page = WalkToTheGrid(AImportFolder);
        // The text goes straight into the model, into the last text column of the first row. That
        // makes one modified board, which is why the question before sending speaks of one.
        if (page)
            page->Model().SetText(0, page->Model().TextColumnCount() - 1, "掘削状況");
        return page;
    }
    // From the template page: the template shown is confirmed, one board is
    // typed on the grid and sent, and the app takes it in.
    void ConfirmTemplateAndSendOneBoard() {
        // The wizard has to be on the template page with a template chosen. It ends on the
        // finished page, so a test that wants to go on presses Next to get back to the start.
        Next();
        ASSERT_TRUE(ShownConfirmKokubanForm());
        ShownConfirmKokubanForm()->PBYes->OnClick();
        ExpectMode(M::mmNormalData);
        auto* page = form->Page<TKokubanDataFrame>();
        ASSERT_TRUE(page);
        page->Model().SetText(0, page->Model().TextColumnCount() - 1, "掘削状況");
        Next();
        const QString question = Answer(true);
        EXPECT_TRUE(question.startsWith("TarvisolPadに1枚の黒板情報を登録します。"))
            << question.toStdString();
        // The wait is for leaving the grid, not for mmFinished. If the send fails, the wizard
        // enters another mode and the next line reports it at once, instead of after two minutes
        // of waiting for a mode that does not come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Mode() != M::mmNormalData; }, WaitMs));
        ASSERT_EQ(form->Mode(), M::mmFinished);
        tablet->RunUntilIdle(); // the app takes the boards in
        // The third-generation app takes the claim and the result in once it has read them.
        for (const char* handed :
             {"tarvisol/connect/action_start.json", "tarvisol/connect/action_resume.json"})
            if (Third() && tablet->Exists(handed))
                tablet->Remove(handed);
    }
    // The exporter of the tablet's generation.
    std::function<bool(TThread*)> Exporter() const {
        // The two generations are served by different exporter classes, so a hold has to be told
        // which of them to stop. With the wrong one it would wait for a worker that does not
        // appear.
        return Third() ? testsupport::ScopedWorkerHold::Of<TKokubanExporter2>()
                       : testsupport::ScopedWorkerHold::Of<TKokubanExporter>();
    }
    // The notice of a close that waits for the transfer's end, when it is up.
    bool CloseNoticeShown() const {
        // The search covers the form's own dialogs and asks for a visible one with exactly this
        // text, so another message that happens to be up is not taken for the notice.
        for (TConfilmDialogForm* dialog : form->findChildren<TConfilmDialogForm*>())
            if (dialog->isVisible() && dialog->Title() == TBaseForm::CloseAfterTransferText)
                return true;
        return false;
    }

    // Members are destroyed from the last to the first, so the form goes before the tablet it
    // talks to, and the folder that holds all files goes last.
    testsupport::IsolatedHome home;
    std::unique_ptr<standins::TOstrabelInstall> install;
    QString data;
    std::unique_ptr<standins::TabletAppSimulator> tablet;
    std::unique_ptr<TRegistKokubanForm> form;
};

TEST_P(KokubanWizard, ANewKoujiTypedByHandOnAnEmptyTabletReachesTheEditingPage) {
    Open();
    WalkToKoujiName();
    auto* page = form->Page<TKoujiNameFrame>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(form->BtnNextEnabled());
    // The name is typed in two lines. The title checked further down shows them joined without the
    // break, so the kouji's name is a single line from then on.
    page->MemoKoujiName->SetText("市道１２号線\r\n舗装補修工事");
    page->MemoCompanyName->SetText("株式会社 大地建設");
    EXPECT_TRUE(form->BtnNextEnabled());
    if (Third())
        Shot("11-kouji-name");
    Next();
    ExpectMode(M::mmSelectKokuban);
    // No bookshelf: general building works, where the tablet keeps the number.
    const int32_t number = Third() ? 76 : 0;
    // The number is half of the key under which the template and colour are remembered. The same
    // number is used below to read them back, so a wrong value here would also lose the choices.
    EXPECT_EQ(form->CalsReferenceNumber(), number);
    auto* choice = form->Page<TSelectKokubanFrame>();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->KokubanType(), 0);
    EXPECT_FALSE(choice->ShownTypes().empty());
    EXPECT_TRUE(form->PBGreen->isVisible());
    EXPECT_TRUE(form->PBYellow->isVisible());
    form->PBWhite->OnClick();
    EXPECT_EQ(choice->KokubanColor(), TKokubanColor::kcWhite);
    // The argument is the position of the cell, not the type of the template, so the type is read
    // back from the page before it is compared later.
    choice->CellReleased(1);
    const int32_t chosen = choice->KokubanType();
    if (Third())
        Shot("12-select-kokuban");
    Next();
    ASSERT_TRUE(ShownConfirmKokubanForm());
    if (Third())
        Shot("13-select-kokuban-confirm");
    ShownConfirmKokubanForm()->PBYes->OnClick();
    ProcessEvents();
    ExpectMode(M::mmNormalData);
    if (Third())
        Shot("30-normal-data");
    EXPECT_EQ(form->Title(), "市道１２号線舗装補修工事");
    // The choice is already stored when the grid is entered, not first when the boards are sent.
    // That is why Back can show the template and colour again.
    EXPECT_EQ(ReadKokubanType(form->KoujiName(), number), chosen);
    EXPECT_EQ(ReadKokubanColor(form->KoujiName(), number), int(TKokubanColor::kcWhite));
    EXPECT_TRUE(form->PBPdf->isVisible());
    // Back keeps the template and colour for the next visit.
    Back();
    ExpectMode(M::mmSelectKokuban);
    EXPECT_EQ(form->Page<TSelectKokubanFrame>()->KokubanType(), chosen);
    EXPECT_EQ(form->Page<TSelectKokubanFrame>()->KokubanColor(), TKokubanColor::kcWhite);
    // Clicking below the last template clears the choice.
    form->Page<TSelectKokubanFrame>()->CellReleased(-1);
    EXPECT_FALSE(form->BtnNextEnabled());
}

TEST_P(KokubanWizard, AKoujiOfTheTabletIsTakenFromTheList) {
    // One of the two kouji carries number 25 and so belongs to a public standard. The general list
    // has to leave it out, which is why a single row is expected. For the second generation
    // nothing is put on the tablet, and the list has to be empty.
    if (Third()) {
        tablet->AddKouji({.Id = 1, .Name = "県道バイパス工事", .CompanyName = "大地建設", .UpdatedAt = 1700000000000});
        tablet->AddKouji({.Id = 2, .Name = "国道改良", .CalsReferenceNumber = 25, .UpdatedAt = 1700000000000});
    }
    Open();
    ExpectMode(M::mmSelectKijun);
    form->Page<TSelectKijunKindFrame>()->PBNormal->OnClick();
    Next();
    ExpectMode(M::mmSelectData);
    auto* page = form->Page<TSelectDataFrame>();
    if (Third()) {
        ASSERT_EQ(page->LBKoujiName->Rows()->Rows().size(), 1u); // the public-standard kouji is not listed
        Shot("14-select-data");
        page->LBKoujiName->SelectRow(0);
        page->ListClick();
        EXPECT_TRUE(form->BtnNextEnabled());
        Next();
        ExpectMode(M::mmSelectKokuban);
        // A kouji picked from the list counts as existing. This is what makes Back return to the
        // list: for a typed name the same step would lead to the name page.
        EXPECT_TRUE(form->ExistKokuban());
        EXPECT_EQ(form->KoujiName(), "県道バイパス工事");
        Back();
        ExpectMode(M::mmSelectData);
    } else {
        EXPECT_TRUE(page->LBKoujiName->Rows()->Rows().empty());
    }
}


// Walks the CALS kind up to the bookshelf page and picks the bookshelf of that folder.
#define WALK_TO_BOOKSHELF(folderPath)                                                                      \
    do {                                                                                                   \
        ExpectMode(M::mmSelectKijun);                                                                      \
        form->Page<TSelectKijunKindFrame>()->PBCals->OnClick();                                            \
        Next();                                                                                            \
        ExpectMode(M::mmSelectKijunKouji);                                                                 \
        auto* bks = form->Page<TSelectBksFrame2>();                                                        \
        ASSERT_TRUE(bks);                                                                                  \
        PickBookShelf(bks, folderPath);                                                                    \
    } while (false)

TEST_P(KokubanWizard, ACalsKoujiFromTheAlbumMastersReachesItsEditingPage) {
    // The bookshelf is written before the wizard opens, so that the bookshelf page finds it when
    // it fills its grid.
    const QString shelf = BookShelf("data1", "国道１号線改良工事（第２工区）", 25);
    Open();
    WALK_TO_BOOKSHELF(shelf);
    EXPECT_EQ(form->KoujiName(), "国道１号線改良工事（第２工区）");
    EXPECT_EQ(form->CalsReferenceNumber(), 25);
    EXPECT_TRUE(form->BtnNextEnabled());
    if (Third())
        Shot("15-select-bookshelf");
    Next();
    ExpectMode(M::mmSelectOrganizeInfo);
    EXPECT_TRUE(form->BtnNextEnabled()); // the tree comes with its classes chosen
    ASSERT_TRUE(form->KoujiMasterRoot());
    EXPECT_TRUE(form->KoujiMasterRoot()->HasChild());
    if (Third())
        Shot("16-select-organize-info");
    auto* tree = form->Page<TSelectOrganizeInfoFrame>();
    // All classes are deselected to reach the refusal. Next is still pressed, and the wizard
    // answers with a message and stays on the page, where one class is then chosen again.
    tree->ClearAll();
    tree->Model()->Repaint();
    Next();
    EXPECT_EQ(Answer(true), Text::NothingSelected);
    OrganizeTree::ToggleSelected(*form->KoujiMasterRoot()->GetChild(0));
    Next();
    ExpectMode(M::mmSelectKokuban);
    // Going back and on again without touching the tree shows that the chosen class is kept. If it
    // were lost, the second Next would bring the refusal seen above.
    Back();
    ExpectMode(M::mmSelectOrganizeInfo);
    Next();
    ExpectMode(M::mmSelectKokuban);
    Next();
    ASSERT_TRUE(ShownConfirmKokubanForm());
    ShownConfirmKokubanForm()->PBYes->OnClick();
    ProcessEvents();
    ExpectMode(M::mmCalsData);
    EXPECT_FALSE(form->ProgressForm() && form->ProgressForm()->isVisible());
    if (Third())
        Shot("31-cals-data");
    EXPECT_EQ(form->Title(), "国道１号線改良工事（第２工区）");
}

TEST_P(KokubanWizard, TheBookshelfChecksRefuseAndKeepTheMode) {
    if (Third())
        tablet->AddKouji({.Id = 7, .Name = "同名の工事", .CalsReferenceNumber = 73, .UpdatedAt = 1700000000000});
    struct Case {
        const char* folder;
        QString name;
        int kijun;
        QString message;
    };
    // Each row fails exactly one check. The last one depends on the wizard being opened with
    // newEizen false: with true, number 31 would pass.
    const QList<Case> cases = {
        {"data1", "旧営繕の本棚", 4, Text::OldEizenRefused},
        {"data2", QString(128, u'長'), 25, Text::NameOver127Chars},
        {"data3", QString(84, u'あ') + "abcd", 25, Text::NameOver255Bytes},
        {"data4", "新営繕の本棚", 31, Text::NewEizenRefused},
    };
    for (const Case& c : cases)
        BookShelf(c.folder, c.name, c.kijun);
    Open({}, false);
    ExpectMode(M::mmSelectKijun);
    form->Page<TSelectKijunKindFrame>()->PBCals->OnClick();
    Next();
    ExpectMode(M::mmSelectKijunKouji);
    // One wizard runs through all cases. This works because a refusal leaves the bookshelf page in
    // place with no worker started, so the next bookshelf can be picked at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        PickBookShelf(form->Page<TSelectBksFrame2>(), data + "/" + c.folder);
        ASSERT_EQ(form->CalsReferenceNumber(), c.kijun);
        Next();
        EXPECT_EQ(Answer(true, Third() && c.kijun == 4 ? "kokuban/17-bookshelf-refused" : QString()), c.message);
        EXPECT_EQ(form->Mode(), M::mmSelectKijunKouji);
        EXPECT_FALSE(form->WorkerRunning());
    }
}

TEST_P(KokubanWizard, ACalsKoujiFromACsvTreeAfterTheMasterDownload) {
    ScopedDialogAnswers answers;
    SetUseCSVTree(true);
    // This master sets which 写真区分 a CSV file may use. Its two names are joined by a slash in the
    // refusal that the first import gets below.
    masters::WriteKubunMaster(install->Folder(), {{3, 10, "施工状況写真"}, {3, 20, "着手前及び完成写真"}});
    const QString shelf = BookShelf("data1", "河川護岸工事", 25, {});
    Open();
    WALK_TO_BOOKSHELF(shelf);
    Next();
    // An empty master: the question names the standard.
    const QString csv = home.Path() + "/master.csv";
    // The file for the save dialog is queued before the message is answered, because answering yes
    // leads on to the save dialog, which takes the next queued answer.
    answers.SaveAnswers << csv;
    EXPECT_EQ(Answer(true, Third() ? "kokuban/18-master-download" : QString()),
              Rules::MasterDownloadQuestion(false, 25));
    ExpectMode(M::mmInportCSVTree);
    ASSERT_EQ(answers.Saves.size(), 1);
    EXPECT_EQ(answers.Saves[0].FileName, "master.csv");
    EXPECT_TRUE(QFile::exists(csv));
    auto* page = form->Page<TInportCsvTreeFrame>();
    // A file with a kubun the album program does not know is refused with its message; the page stays.
    const QString header = R"("第1階層","第2階層","第3階層","第4階層","第5階層","第6階層")";
    const QString titles = R"("写真-大分類","写真区分","工種","種別","細別","写真タイトル")";
    // The row is complete in all six columns and only its 写真区分 is unknown, so the refusal can come
    // from no other check.
    testsupport::WriteFileBytes(csv, Cp932Csv({header, titles, R"("工事","架空の区分","道路土工","掘削工","床掘","掘削状況")"}));
    page->SetCsvFilePath(csv);
    EXPECT_TRUE(form->BtnNextEnabled());
    if (Third())
        Shot("19-inport-csv-tree");
    Next();
    const QString refused = Answer(true, Third() ? "kokuban/20-csv-tree-refused" : QString());
    EXPECT_TRUE(refused.startsWith("写真区分には「")) << refused.toStdString();
    // The message is broken into lines of fixed length, even within the names, so the line breaks
    // are removed before the names are searched.
    EXPECT_TRUE(QString(refused).remove("\r\n").contains("施工状況写真/着手前及び完成写真")) << refused.toStdString();
    ASSERT_EQ(form->Mode(), M::mmInportCSVTree);
    // The same file is written again under the path the page already has. The next import has to
    // read it anew, and now its 写真区分 is one of the master's.
    testsupport::WriteFileBytes(
        csv, Cp932Csv({header, titles, R"("工事","施工状況写真","道路土工","掘削工","床掘","掘削状況")"}));
    Next();
    ExpectMode(M::mmSelectOrganizeInfo);
    EXPECT_TRUE(form->KoujiMasterRoot()->HasSelectedChild());
    Back();
    ExpectMode(M::mmInportCSVTree);
    ASSERT_TRUE(form->Page<TInportCsvTreeFrame>());
    // A missing file is named.
    form->Page<TInportCsvTreeFrame>()->SetCsvFilePath(home.Path() + "/none.csv");
    Next();
    EXPECT_EQ(Answer(true), Text::CsvNotFound);
}

TEST_P(KokubanWizard, NoToTheMasterDownloadLeadsToTheCsvPageAndACanceledSaveStays) {
    ScopedDialogAnswers answers;
    SetUseCSVTree(true);
    const QString shelf = BookShelf("data1", "河川護岸工事", 25);
    Open();
    WALK_TO_BOOKSHELF(shelf);
    Next();
    // The save dialog gets no file name, which stands for the user's cancel. The wizard then stays
    // on the bookshelf page, where the same question can be asked again.
    answers.SaveAnswers << QString();
    EXPECT_EQ(Answer(true), Text::MasterExists);
    ProcessEvents();
    EXPECT_EQ(form->Mode(), M::mmSelectKijunKouji);
    Next();
    // No means that nothing is downloaded: the wizard goes to the CSV page without a save dialog,
    // so no second answer has to be queued.
    EXPECT_EQ(Answer(false), Text::MasterExists);
    ExpectMode(M::mmInportCSVTree);
}

TEST_P(KokubanWizard, AnEmptyCalsMasterWithoutTheCsvOptionIsRefused) {
    // The master has no classes, as in the CSV walk, but here the CSV option is off from SetUp.
    // The wizard then has no way to get classes and refuses instead of offering a download.
    const QString shelf = BookShelf("data1", "空の本棚", 25, {});
    Open();
    WALK_TO_BOOKSHELF(shelf);
    Next();
    EXPECT_EQ(Answer(true), Text::NoOrganizeInfo);
    EXPECT_EQ(form->Mode(), M::mmSelectKijunKouji);
}

TEST_P(KokubanWizard, ABootCommandBookshelfOfTheGeneralKindAsksForItsOrganizeInformation) {
    const QString shelf = BookShelf("data1", "市役所前広場整備工事", 9,
                                    {{1, 0, "市役所前広場整備工事"}, {2, 1, "着手前"}, {3, 1, "完成"}});
    Open(shelf);
    // The question comes up by itself, with no button pressed. The mode is checked while it is
    // still open, since the answer moves the wizard on.
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownConfirmDialog() != nullptr; }, WaitMs));
    EXPECT_EQ(form->Mode(), M::mmSelectData);
    EXPECT_EQ(Answer(true, Third() ? "kokuban/21-use-organize-info" : QString()), Text::UseOrganizeInfo);
    ExpectMode(M::mmSelectOrganizeInfo);
    EXPECT_TRUE(form->UseNormalInfo());
    EXPECT_TRUE(form->ExistKokuban());
    Next();
    ExpectMode(M::mmSelectKokuban);
    // ExistKokuban is true as well here, but the organize information takes precedence on the way
    // back. From the template page the walk therefore passes through mmSelectOrganizeInfo before
    // it reaches mmSelectData.
    Back();
    ExpectMode(M::mmSelectOrganizeInfo);
    Back();
    ExpectMode(M::mmSelectData);
}

TEST_P(KokubanWizard, ABootCommandWhoseFolderIsMissingStartsAsFromTheTile) {
    Open(data + "/data9");
    ExpectMode(M::mmSelectKijun);
    EXPECT_EQ(form->KoujiName(), "");
}

TEST_P(KokubanWizard, ABootCommandBookshelfOfACalsStandardRunsTheBookshelfChecks) {
    // Number 4 belongs to a CALS standard, so the wizard skips the choice of the kind and runs the
    // bookshelf checks by itself. After the refusal it rests on the bookshelf page with the CALS
    // kind set, as if the user had walked there.
    const QString shelf = BookShelf("data1", "旧営繕の本棚", 4);
    Open(shelf);
    EXPECT_EQ(Answer(true), Text::OldEizenRefused);
    EXPECT_EQ(form->Mode(), M::mmSelectKijunKouji);
    EXPECT_TRUE(form->IsCals());
}

TEST_P(KokubanWizard, AnUnpluggedTabletEndsTheWalkWithTheDeviceError) {
    Open();
    ExpectMode(M::mmSelectKijun);
    form->Page<TSelectKijunKindFrame>()->PBNormal->OnClick();
    // The tablet goes away between two pages, while no worker is running. The error mode is
    // checked right after Next without a wait, so the press itself has to notice the loss.
    tablet->Device()->Vanish();
    Next();
    EXPECT_EQ(form->Mode(), M::mmDeviceError);
    ASSERT_TRUE(ShownDisConnectForm());
    if (Third())
        Shot("22-device-error");
    ShownDisConnectForm()->PBConnect->OnClick();
    ProcessEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_P(KokubanWizard, ATabletUnpluggedWhileTheTemplatesUpdateEndsInTheDeviceError) {
    Open();
    WalkToKoujiName();
    form->Page<TKoujiNameFrame>()->MemoKoujiName->SetText("抜かれる工事");
    // With AfterCalls at 0 the next listing of a folder already fails and takes the tablet away
    // with it. The fault is set after the name is typed, so it strikes during the step that Next
    // starts and not on the pages before it.
    tablet->Device()->AddFault({.Operation = TFolderDeviceOperation::ListChildren, .AfterCalls = 0, .Vanish = true});
    Next();
    ExpectMode(M::mmDeviceError);
}

TEST_P(KokubanWizard, ATypedKoujiNameStaysWithinTheTabletsLimits) {
    ScopedDialogAnswers answers;
    // These limits are reported in message boxes, not in the wizard's own dialog, so their answers
    // are queued in advance. Two of the four cases exceed a limit, hence two answers.
    answers.MessageAnswers << TModalResult::mrOk << TModalResult::mrOk;
    Open();
    WalkToKoujiName();
    auto* page = form->Page<TKoujiNameFrame>();
    struct Case {
        QString typed;
        QString kept;
        int messages;
    };
    // The last number is the running total of messages, not the count for that row. For example,
    // 86 あ are 258 bytes and are cut to 85, which is 255 bytes and raises the total from 1 to 2.
    const Case cases[] = {
        {QString(127, u'k'), QString(127, u'k'), 0},
        {QString(128, u'k'), QString(127, u'k'), 1},
        {QString(85, u'あ'), QString(85, u'あ'), 1},  // 255 bytes
        {QString(86, u'あ'), QString(85, u'あ'), 2},  // 258 bytes
    };
    for (const Case& c : cases) {
        page->MemoKoujiName->SetText(c.typed);
        EXPECT_EQ(form->KoujiName(), c.kept);
        EXPECT_EQ(answers.Messages.size(), c.messages);
    }
    ASSERT_EQ(answers.Messages.size(), 2);
    EXPECT_TRUE(answers.Messages[0].Text.contains("127")) << answers.Messages[0].Text.toStdString();
    EXPECT_TRUE(answers.Messages[1].Text.contains("255")) << answers.Messages[1].Text.toStdString();
    // A blank name is no name.
    page->MemoKoujiName->SetText("　 ");
    Next();
    EXPECT_EQ(Answer(true), Text::EnterKoujiName);
    page->MemoKoujiName->SetText(QString(85, u'あ'));
    Next();
    ExpectMode(M::mmSelectKokuban);
    EXPECT_EQ(form->KoujiName(), QString(85, u'あ'));
}

TEST_P(KokubanWizard, AKoujiListReadInPartStopsTheWizardWithItsMessage) {
    if (Third()) {
        // The file written next replaces the kouji list and holds one readable entry followed by a
        // plain string where an entry belongs. Even the readable kouji is dropped in the end: the
        // count has to be 0, so a partly read list is not used.
        tablet->AddKouji({.Id = 1, .Name = "読める工事", .UpdatedAt = 1700000000000});
        tablet->Put("tarvisol/koujidata.json",
                    R"({"kouji":[{"id":1,"name":"読める工事","companyName":"","calsReferenceNumber":0},"壊れた要素"]})");
    } else {
        tablet->Put("DCIM/TarvCamera/K1/P1/KokubanData.kd", "broken data file");
    }
    Open();
    EXPECT_EQ(Answer(true, Third() ? "kokuban/23-kouji-list-failed" : QString()), Text::KoujiListFailed);
    ProcessEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->KoujiItems().KoujiCount(), 0);
}

// --- the template download, against the web service on loopback

class KokubanWizardDownload : public updatetest::UpdateWebTest {
protected:
    KokubanWizardDownload() {
        // The template cache is shared beyond this class, so it is emptied here and again at the
        // end. Templates left by another test would change the count and the positions this test
        // relies on.
        ClearTmplCacheForTesting();
        install = std::make_unique<standins::TOstrabelInstall>(Home.Path() + "/Ostrabel");
        OstrabelApplications().Initialize();
        // Each template gets its files on the web service, its cache entry with both addresses,
        // and a finished thumbnail. The thumbnail is supplied directly, so the page can draw it
        // without waiting for a download.
        for (int id : {21, 22, 23}) {
            updatetest::PutTemplate(Files, id);
            TTmplCacheItem* item = FindTmplCacheItem(id, 1, Url(QStringLiteral("/t/%1.xml").arg(id)),
                                                     Url(QStringLiteral("/t/%1.png").arg(id)), true);
            QImage thumb(200, 150, QImage::Format_RGB32);
            thumb.fill(QColor(30 + id * 4, 90, 60));
            AddTmplCacheImage(item, thumb);
        }
        // The confirmation picture normally comes from a download. A drawn picture replaces it for
        // the time of the test, and the destructor puts the real source back, since the setting is
        // static and would otherwise affect later tests.
        TAddKokubanFrame::PictureSource() = [](const TTmplCacheItem*) {
            QImage picture(500, 375, QImage::Format_RGB32);
            picture.fill(QColor(20, 80, 50));
            return picture;
        };
    }
    ~KokubanWizardDownload() override {
        // The form is destroyed before the picture source is restored and the cache is emptied,
        // because its template page works with the items of that cache.
        CloseAllDialogs();
        form.reset();
        ProcessEvents();
        TAddKokubanFrame::PictureSource() = &TAddKokubanFrame::DownloadConfirmPicture;
        OstrabelApplications().Finalize();
        ClearTmplCacheForTesting();
    }
    bool WaitMode(M mode) {
        return QTest::qWaitFor([&] { return form->Mode() == mode && !form->WorkerRunning(); }, WaitMs);
    }

    std::unique_ptr<standins::TOstrabelInstall> install;
    // A default description is used here, and the form below is told that the tablet is of the
    // third generation.
    standins::TabletAppSimulator tablet{standins::TabletDescription{}};
    std::unique_ptr<TRegistKokubanForm> form;
};

TEST_F(KokubanWizardDownload, ChosenTemplatesReachTheTabletUnderTheTransferMark) {
    form = CreateRegistKokubanForm({tablet.PnpId(), true, true, true, {}});
    form->resize(TBaseForm::DesignClientSize);
    form->show();
    ASSERT_TRUE(WaitMode(M::mmSelectKijun));
    form->Page<TSelectKijunKindFrame>()->PBNormal->OnClick();
    form->PBNext->OnClick();
    ASSERT_TRUE(WaitMode(M::mmSelectData));
    form->Page<TSelectDataFrame>()->NewEntryClick();
    form->PBNext->OnClick();
    ASSERT_TRUE(WaitMode(M::mmKoujiName));
    form->Page<TKoujiNameFrame>()->MemoKoujiName->SetText("駅前再開発工事");
    form->PBNext->OnClick();
    ASSERT_TRUE(WaitMode(M::mmSelectKokuban));
    // Template 23 stays in the page's full list although it is marked as downloaded: all three are
    // counted below. The test then chooses from the other two.
    TmplCacheItems().FindItem(23)->SetDownloaded(true); // as if the tablet had it
    form->PBAddKokuban->OnClick();
    ASSERT_EQ(form->Mode(), M::mmAddKokuban);
    auto* page = form->Page<TAddKokubanFrame>();
    ASSERT_EQ(page->AllTmpls().size(), 3u);
    EXPECT_FALSE(form->BtnNextEnabled());
    // The answer No leaves the selection empty, so a click alone chooses nothing. The template
    // counts as chosen only after Yes.
    page->CellReleased(0);
    ASSERT_TRUE(ShownConfirmKokubanForm());
    ShownConfirmKokubanForm()->PBNo->OnClick();
    ProcessEvents();
    EXPECT_TRUE(page->SelectedTmpls().empty());
    // The second template is chosen before the first. The selection keeps the order of choosing,
    // so its first entry is 22 and not 21.
    for (int index : {1, 0}) {
        page->CellReleased(index);
        ASSERT_TRUE(ShownConfirmKokubanForm());
        if (index == 0) {
            ProcessEvents();
            SaveScreenshot(form.get(), "kokuban/25-add-kokuban-confirm");
        }
        ShownConfirmKokubanForm()->PBYes->OnClick();
        ProcessEvents();
    }
    ASSERT_EQ(page->SelectedTmpls().size(), 2u);
    EXPECT_EQ(page->SelectedTmpls()[0]->Id(), 22);
    EXPECT_TRUE(form->BtnNextEnabled());
    ProcessEvents();
    SaveScreenshot(form.get(), "kokuban/24-add-kokuban");
    // A chosen template clicked again is let go without a question.
    page->CellReleased(1);
    EXPECT_FALSE(ShownConfirmKokubanForm());
    ASSERT_EQ(page->SelectedTmpls().size(), 1u);
    EXPECT_EQ(page->SelectedTmpls()[0]->Id(), 21);

    form->PBNext->OnClick();
    // The download writes to the tablet: it holds the transfer mark, so a
    // boot command cannot close the wizard under it.
    EXPECT_FALSE(form->TryLockJob());
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownConfirmDialog() != nullptr; }, WaitMs));
    EXPECT_EQ(ShownConfirmDialog()->Title(), "1個の黒板をダウンロードしました。");
    ShownConfirmDialog()->CloseWithResult(true);
    ASSERT_TRUE(WaitMode(M::mmSelectKokuban));
    EXPECT_TRUE(tablet.Exists(tablet.TemplateRoot() + "/21/template.xml"));
    // A successful attempt takes the mark, so it shows that the download has given it back. The
    // test then has to release it itself.
    EXPECT_TRUE(form->TryLockJob());
    form->UnlockJob();
}

TEST_P(KokubanWizard, TheEndPagesAndTheFinishedWalkBackToTheStart) {
    Open();
    ExpectMode(M::mmSelectKijun);
    if (Third())
        Shot("10-select-kijun");
    form->Page<TSelectKijunKindFrame>()->PBCals->OnClick();
    // The end pages are entered directly, so each can be seen without causing its real failure.
    // They follow one another in the same form.
    form->SetMainMode(M::mmNoOstrabel);
    if (Third())
        Shot("26-no-ostrabel");
    Back();
    EXPECT_EQ(form->Mode(), M::mmSelectKijun);
    form->SetMainMode(M::mmAborted);
    EXPECT_EQ(form->Title(), "作業はキャンセルされました");
    if (Third())
        Shot("27-aborted");
    // The message is set before the mode, so the failure page has its text from the moment it is
    // shown.
    form->SetErrorMessage("黒板データを書き込めませんでした。\r\nTarvisolPadの空き容量を確認してください。");
    form->SetMainMode(M::mmFailed);
    if (Third())
        Shot("28-failed");
    form->SetMainMode(M::mmFinished);
    EXPECT_TRUE(form->BtnNextEnabled());
    if (Third())
        Shot("29-finished");
    tablet->Device()->Vanish(); // the finished page asks no tablet
    Next();
    EXPECT_EQ(form->Mode(), M::mmSelectKijun);
    // A new walk after the finished page starts with the kind chosen last, so the user does not
    // have to pick it again.
    EXPECT_EQ(form->KijunKind(), TOstrabelKijunKind::gkkCals);
    Back();
    EXPECT_FALSE(form->isVisible());
}

TEST_P(KokubanWizard, ClosingAtEachWorkerLetsItGoAndHearsNothingMore) {
    const QString shelf = BookShelf("data1", "国道改良", 25);
    const QString csv = home.Path() + "/tree.csv";
    testsupport::WriteFileBytes(csv, Cp932Csv({R"("第1階層")", R"("写真-大分類")", R"("工事")"}));
    // Each stage names the worker that is running when the window is closed. The loop opens a new
    // wizard for each one and brings it just to the point where that worker has been started.
    enum class TStage { KoujiList, TemplateUpdate, MasterImport, CsvImport };
    for (TStage stage : {TStage::KoujiList, TStage::TemplateUpdate, TStage::MasterImport, TStage::CsvImport}) {
        SCOPED_TRACE(int(stage));
        SetUseCSVTree(stage == TStage::CsvImport);
        Open();
        if (stage == TStage::KoujiList) {
            // The mode is set directly, so the worker is sure to have started by the time of the
            // close.
            form->SetMainMode(M::mmInitialize); // as the first idle moment does
        } else if (stage == TStage::TemplateUpdate) {
            WalkToKoujiName();
            form->Page<TKoujiNameFrame>()->MemoKoujiName->SetText("閉じる工事");
            Next();
        } else {
            WALK_TO_BOOKSHELF(shelf);
            Next();
            if (stage == TStage::CsvImport) {
                EXPECT_EQ(Answer(false), Text::MasterExists);
                ExpectMode(M::mmInportCSVTree);
                form->Page<TInportCsvTreeFrame>()->SetCsvFilePath(csv);
                Next();
            }
        }
        // This is checked without handling events in between. Otherwise the worker could finish
        // first, and the close would no longer meet a running one.
        EXPECT_TRUE(form->WorkerRunning());
        const M mode = form->Mode();
        form->close();
        EXPECT_FALSE(form->WorkerRunning());
        // Fifty rounds of 20 ms give the event loop about a second. A report that was still on its
        // way when the window closed would arrive in this time and show itself as a changed mode,
        // a message or a progress window.
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(20);
            ProcessEvents();
        }
        EXPECT_EQ(form->Mode(), mode);
        EXPECT_FALSE(ShownConfirmDialog());
        EXPECT_FALSE(form->ProgressForm() && form->ProgressForm()->isVisible());
        form.reset();
        ProcessEvents();
    }
}

TEST_P(KokubanWizard, BoardsTypedOnTheGridAreSentAndTheWalkFinishes) {
    TKokubanDataFrame* page = WalkToTheGrid();
    ASSERT_TRUE(page);
    ASSERT_GE(page->Model().TextColumnCount(), 1);

    // The editing buttons are drawn pressed while the mouse button is down.
    for (TPaintBox* button : {form->PBAddMamezu, form->PBPdf, form->PBText}) {
        // The picture taken before the press is the reference for both checks: the held button has
        // to differ from it, and the released one has to match it again.
        const QImage up = PaintedBox(button);
        button->OnMouseDown();
        EXPECT_NE(PaintedBox(button), up) << button->objectName().toStdString();
        if (button == form->PBAddMamezu)
            Shot("46-editing-buttons-held");
        button->OnMouseUp();
        EXPECT_EQ(PaintedBox(button), up);
    }

    // Esc closes the mamezu dialog unanswered, whichever control has the keys.
    form->PBAddMamezu->OnClick();
    ASSERT_TRUE(AddMamezuFormShown());
    QTest::keyClick(page->Grid(), Qt::Key_Escape);
    ProcessEvents();
    EXPECT_FALSE(AddMamezuFormShown());
    EXPECT_EQ(page->Model().Mamezu(0), "");
    // Without the dialog the key is the control's own: it ends an edit unstored.
    QAbstractItemModel* cells = page->Grid()->model();
    // The editor is opened on a text cell and filled, but Esc goes to the editor itself. The cell
    // has to stay empty, so the key must not store what was typed.
    page->Grid()->setCurrentIndex(cells->index(0, 0));
    page->Grid()->edit(cells->index(0, 0));
    ASSERT_NE(page->Grid()->InplaceEditor(), nullptr);
    page->Grid()->InplaceEditor()->setPlainText("取り消す");
    QTest::keyClick(page->Grid()->InplaceEditor(), Qt::Key_Escape);
    EXPECT_EQ(page->Grid()->InplaceEditor(), nullptr);
    EXPECT_EQ(page->Model().Text(0, 0), "");

    page->Model().SetText(0, page->Model().TextColumnCount() - 1, "掘削状況");
    ASSERT_EQ(page->ModifiedDataCount(), 1);
    Next();
    const QString question = Answer(true);
    EXPECT_TRUE(question.startsWith("TarvisolPadに1枚の黒板情報を登録します。")) << question.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Mode() != M::mmNormalData; }, WaitMs));
    ASSERT_EQ(form->Mode(), M::mmFinished);
    Next();
    ExpectMode(M::mmSelectKijun);
}

// After a send the kouji heads the kouji list of the next walk: a kouji typed
// anew is listed, and a kouji picked further down moves to the top.
TEST_P(KokubanWizard, TheKoujiJustSentHeadsTheListOfTheNextWalk) {
    const QString older = QStringLiteral("旧道拡幅工事");
    const QString newer = QStringLiteral("県道バイパス工事");
    if (Third()) {
        tablet->AddKouji({.Id = 1, .Name = older, .UpdatedAt = 1709251200000});  // 2024-03-01
        tablet->AddKouji({.Id = 2, .Name = newer, .UpdatedAt = 1714521600000});  // 2024-05-01
    } else {
        tablet->MakeFolder("DCIM/TarvCamera/.template/.inport");
        // The seeds give each kouji a day for its file. The record inside gets the same date in
        // both files, so the expected order can come only from the modification time set on the
        // file.
        const std::pair<QString, QDate> seeds[] = {{older, QDate(2024, 3, 1)}, {newer, QDate(2024, 5, 1)}};
        int folder = 0;
        for (const auto& [name, day] : seeds) {
            const QString file = QStringLiteral("DCIM/TarvCamera/K%1/P1/KokubanData.kd").arg(++folder);
            TKokubanDataItem item;
            item.SetKokubanType(5);
            item.SetKoujiName(name);
            rtl::TMemoryStream stream;
            item.SaveToStream(stream, EncodeDateTime(2024, 3, 1));
            tablet->Put(file, stream.Bytes());
            QFile record(tablet->Path(file));
            ASSERT_TRUE(record.open(QIODevice::ReadWrite));
            ASSERT_TRUE(record.setFileTime(QDateTime(day, QTime(9, 0)), QFileDevice::FileModificationTime));
        }
    }
    // This takes the wizard from the start page to the kouji list and returns the names in the
    // order shown. Each call needs a wizard at the start, which is why a Next on the finished page
    // comes before it.
    const auto listed = [&] {
        ExpectMode(M::mmSelectKijun);
        form->Page<TSelectKijunKindFrame>()->PBNormal->OnClick();
        Next();
        EXPECT_TRUE(WaitMode(M::mmSelectData));
        QStringList names;
        if (auto* page = form->Page<TSelectDataFrame>())
            for (const auto& row : page->LBKoujiName->Rows()->Rows())
                names << row.Name;
        return names;
    };
    Open();
    EXPECT_EQ(listed(), (QStringList{newer, older}));
    // A kouji from further down the list.
    auto* page = form->Page<TSelectDataFrame>();
    // Row 1 is the older kouji, below the newer one. After its boards are sent it has to stand
    // first, although the list put it last before.
    page->LBKoujiName->SelectRow(1);
    page->ListClick();
    Next();
    ExpectMode(M::mmSelectKokuban);
    ConfirmTemplateAndSendOneBoard();
    Next();
    EXPECT_EQ(listed(), (QStringList{older, newer}));
    // A kouji typed anew.
    form->Page<TSelectDataFrame>()->NewEntryClick();
    Next();
    ExpectMode(M::mmKoujiName);
    form->Page<TKoujiNameFrame>()->MemoKoujiName->SetText("市道舗装工事");
    Next();
    ExpectMode(M::mmSelectKokuban);
    ConfirmTemplateAndSendOneBoard();
    Next();
    EXPECT_EQ(listed(), (QStringList{"市道舗装工事", older, newer}));
}

// What the user chose for a kouji typed anew comes back when the kouji is
// picked from the list again, whether in the same wizard or in one opened
// later on the tablet that holds the kouji: its template and colour on the
// template page, its company on the boards sent and on the PDF list.
TEST_P(KokubanWizard, TheChoicesForANewKoujiComeBackWhenItIsPickedAgain) {
    const QString kouji = QStringLiteral("第二世代テスト工事");
    const QString company = QStringLiteral("株式会社 大地建設");
    ScopedDialogAnswers answers;
    // The program for PDF files is fixed for this test, so the step after the list is made does
    // not depend on what the machine has set up.
    ScopedFileAssociations viewer({{".pdf", "/bin/sh"}});
    testsupport::TempDir out;
    // The company of the last board the app took in.
    const auto sentCompany = [&]() -> QString {
        const auto taken = tablet->Events(standins::TabletEventKind::Import);
        if (taken.empty())
            return "(nothing taken in)";
        if (!Third()) {
            rtl::TMemoryStream stream;
            stream.WriteBuffer(taken.back().Bytes);
            // Writing leaves the position at the end of the stream. It is set back to the start,
            // as the record would otherwise find nothing to read.
            stream.SetPosition(0);
            TKokubanDataItem record;
            record.LoadFromStream(stream);
            return record.CompanyName();
        }
        const auto json = ParseJSONObject(taken.back().Bytes);
        const TJSONString* name = json ? json->GetString("companyName") : nullptr;
        return name ? name->Value() : "(no company member)";
    };

    if (!Third())
        tablet->MakeFolder("DCIM/TarvCamera/.template/.inport");
    Open();
    WalkToKoujiName();
    form->Page<TKoujiNameFrame>()->MemoKoujiName->SetText(kouji);
    form->Page<TKoujiNameFrame>()->MemoCompanyName->SetText(company);
    Next();
    ExpectMode(M::mmSelectKokuban);
    auto* choice = form->Page<TSelectKokubanFrame>();
    ASSERT_TRUE(choice);
    form->PBWhite->OnClick();
    const std::vector<int32_t> shown = choice->ShownTypes();
    ASSERT_GE(shown.size(), 2u);
    // The last template is chosen because an unknown kouji is offered the first one. If the two
    // were the same, a lost choice would look like a remembered one.
    choice->CellReleased(int(shown.size()) - 1);
    const int32_t chosen = choice->KokubanType();
    ASSERT_NE(chosen, shown.front()); // not what an unknown kouji is offered
    ConfirmTemplateAndSendOneBoard();
    EXPECT_EQ(sentCompany(), company);
    // The events are copied here, before the walk goes on, because the bytes of this first send
    // are used below to build the kouji the tablet will list.
    const std::vector<standins::TabletEvent> firstSend = tablet->Events(standins::TabletEventKind::Import);
    ASSERT_FALSE(firstSend.empty());
    Next();

    // The app files the kouji as it takes the boards in.
    if (Third()) {
        // The number is taken from what the wizard sent and not written into the test. The choices
        // are remembered by name and number, so the listed kouji has to carry exactly this number
        // for them to be found.
        const auto json = ParseJSONObject(firstSend.back().Bytes);
        const TJSONNumber* number = json ? json->GetNumber("calsReferenceNumber") : nullptr;
        ASSERT_TRUE(number);
        tablet->AddKouji({.Id = 1,
                          .Name = kouji,
                          .CompanyName = company,
                          .CalsReferenceNumber = int32_t(number->AsInt64()),
                          .UpdatedAt = 1714521600000});
    } else {
        // The record the wizard sent becomes the data file of a kouji folder. The list is then
        // read from the wizard's own data, including the company.
        tablet->Put("DCIM/TarvCamera/K1/P1/KokubanData.kd", firstSend.back().Bytes);
    }

    // In the same wizard there is nothing to do but wait, since the Next before it has left the
    // finished page. The other way destroys the form first, so whatever comes back must have been
    // kept outside it.
    const auto sameWizard = [&] { ExpectMode(M::mmSelectKijun); };
    const auto reopened = [&] {
        form.reset();
        ProcessEvents();
        Open();
        ExpectMode(M::mmSelectKijun);
    };
    const std::pair<const char*, std::function<void()>> comebacks[] = {{"in the same wizard", sameWizard},
                                                                       {"in a wizard opened anew", reopened}};
    int pdfs = 0;
    for (const auto& [name, comeBack] : comebacks) {
        SCOPED_TRACE(name);
        comeBack();
        form->Page<TSelectKijunKindFrame>()->PBNormal->OnClick();
        Next();
        ExpectMode(M::mmSelectData);
        auto* list = form->Page<TSelectDataFrame>();
        ASSERT_TRUE(list);
        const auto& rows = list->LBKoujiName->Rows()->Rows();
        // The row is searched by name, because the test does not rely on its place in the list.
        // Its distance from the first row gives the index to select.
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Name == kouji; });
        ASSERT_NE(row, rows.end());
        list->LBKoujiName->SelectRow(int(row - rows.begin()));
        list->ListClick();
        Next();
        ExpectMode(M::mmSelectKokuban);
        choice = form->Page<TSelectKokubanFrame>();
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->KokubanType(), chosen);
        EXPECT_EQ(choice->KokubanColor(), TKokubanColor::kcWhite);
        EXPECT_TRUE(form->PBWhite->isVisible());

        // The PDF list of the boards typed now names the company.
        Next();
        ASSERT_TRUE(ShownConfirmKokubanForm());
        ShownConfirmKokubanForm()->PBYes->OnClick();
        ExpectMode(M::mmNormalData);
        auto* grid = form->Page<TKokubanDataFrame>();
        ASSERT_TRUE(grid);
        grid->Model().SetText(0, grid->Model().TextColumnCount() - 1, "床掘状況");
        // Each round writes its own file, 一覧1.pdf and then 一覧2.pdf, so the second list does not
        // meet the first one's file.
        answers.SaveAnswers << out.File(QStringLiteral("一覧%1.pdf").arg(++pdfs));
        {
            // The creator is stopped before its first report, while it still exists and can be
            // asked for the company. Without the hold it could finish and be gone before the
            // check.
            testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport,
                                               testsupport::ScopedWorkerHold::Of<TPDFCreator>());
            form->PBPdf->OnClick();
            ASSERT_TRUE(hold.WaitHeld());
            const QPointer<TThread> creator = hold.Held();
            EXPECT_EQ(static_cast<TPDFCreator*>(creator.data())->CompanyName(), company);
            // The release has to come before the answer, since the question appears only when the
            // list is done, and a held creator does not get there.
            hold.Release();
            EXPECT_EQ(Answer(false), TKokubanSender::PdfDoneQuestion);
            // The hold watches every report: it goes once the creator is gone.
            ASSERT_TRUE(QTest::qWaitFor([&] { return creator.isNull(); }, WaitMs));
        }

        // The boards sent now carry it too.
        Back();
        ExpectMode(M::mmSelectKokuban);
        ConfirmTemplateAndSendOneBoard();
        EXPECT_EQ(sentCompany(), company);
        Next();
    }
}

// A second-generation tablet without the folder its app takes boards in
// from: the wizard says so and stays on the grid with the typed boards, and
// sends them once the folder is there.
TEST_P(KokubanWizard, ATabletWithoutItsImportFolderKeepsTheGrid) {
    if (Third())
        GTEST_SKIP() << "the third generation takes boards in through its kouji list";
    TKokubanDataFrame* page = WalkToTheGridWithABoard(false);
    ASSERT_TRUE(page);
    Next();
    EXPECT_TRUE(Answer(true).startsWith("TarvisolPadに1枚の黒板情報を登録します。"));
    // A second message follows the yes to the first one. It names the folder above the missing
    // one, which has to exist on the tablet's path.
    const QString told = Answer(true, "kokuban/47-no-import-folder");
    EXPECT_EQ(told, TKokubanSender::NoImportFolderMessage.arg("DCIM/TarvCamera/.template"))
        << told.toStdString();
    ExpectMode(M::mmNormalData);
    EXPECT_FALSE(ShownDisConnectForm());
    // The page is the same object as before the failed send, with its one modified board, so the
    // user does not have to type anything again.
    ASSERT_EQ(form->Page<TKokubanDataFrame>(), page);
    EXPECT_EQ(page->ModifiedDataCount(), 1);

    // Creating the folder is enough: the next press sends the boards from the same page, and one
    // file arrives in the folder.
    tablet->MakeFolder("DCIM/TarvCamera/.template/.inport");
    Next();
    EXPECT_TRUE(Answer(true).startsWith("TarvisolPadに1枚の黒板情報を登録します。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Mode() != M::mmNormalData; }, WaitMs));
    EXPECT_EQ(form->Mode(), M::mmFinished);
    EXPECT_EQ(tablet->Names("DCIM/TarvCamera/.template/.inport").size(), 1);
}

// An export that has started but not yet said so (connecting to the tablet
// takes seconds over USB) reads the grid's boards: until its end the wizard
// takes no Back, Next, page button or key, so nothing is freed or changed
// under it. A close meanwhile says it waits, and the window closes once the
// boards are sent.
TEST_P(KokubanWizard, AnExportNotYetStartedLocksTheWizardAndACloseWaitsForItsEnd) {
    ScopedDialogAnswers answers;
    TKokubanDataFrame* page = WalkToTheGridWithABoard();
    ASSERT_TRUE(page);
    // The hold is set before Next, so it is in place when the exporter starts. It stops the
    // exporter before its first report, which is the time when no progress window is up yet.
    testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport, Exporter());
    Next();
    ASSERT_TRUE(Answer(true).startsWith("TarvisolPadに1枚の黒板情報を登録します。"));
    ASSERT_TRUE(hold.WaitHeld());
    EXPECT_FALSE(form->ProgressForm());

    // This pointer turns null if the page is destroyed, which a plain pointer would not show. The
    // check below can then fail cleanly instead of using a page that is gone.
    const QPointer<TKokubanDataFrame> shown(page);
    Back();
    Next();
    for (TPaintBox* button : {form->PBAddMamezu, form->PBPdf, form->PBText})
        button->OnClick();
    ProcessEvents();
    EXPECT_EQ(form->Mode(), M::mmNormalData);
    EXPECT_TRUE(shown);
    if (shown) {
        // Return on a cell would normally open its editor. While the export reads the boards no
        // editor may appear, so the data cannot change under it.
        page->Grid()->setCurrentIndex(page->Grid()->model()->index(1, 0));
        QTest::keyClick(page->Grid(), Qt::Key_Return);
        EXPECT_EQ(page->Grid()->InplaceEditor(), nullptr);
    }
    EXPECT_FALSE(AddMamezuFormShown());
    EXPECT_FALSE(TTextAlignDialog::ShownDialog());
    EXPECT_FALSE(ShownConfirmDialog());
    EXPECT_TRUE(answers.Saves.isEmpty());

    // The close is refused for the moment but remembered. The form stays and shows its notice, and
    // it closes by itself after the release below.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->CloseDeferred());
    EXPECT_TRUE(CloseNoticeShown());
    if (Third())
        Shot("47-close-waits-for-the-export");
    hold.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, WaitMs));
    // The window is hidden but the form still exists, so its mode can be read. It shows that the
    // boards were sent and the export was not cut off by the close.
    EXPECT_EQ(form->Mode(), M::mmFinished);
}

// After its last report a worker only winds down: a Next pressed meanwhile
// starts the next worker of its kind instead of being dropped.
TEST_P(KokubanWizard, NextAfterAWorkersLastReportStartsTheNextOne) {
    const QString shelf = BookShelf("data1", "国道改良", 25);
    masters::WriteKubunMaster(install->Folder(), {{3, 10, "施工状況写真"}});
    const QString csv = home.Path() + "/tree.csv";
    testsupport::WriteFileBytes(csv,
                                Cp932Csv({R"("第1階層","第2階層","第3階層","第4階層","第5階層","第6階層")",
                                          R"("写真-大分類","写真区分","工種","種別","細別","写真タイトル")",
                                          R"("工事","施工状況写真","道路土工","掘削工","床掘","掘削状況")"}));
    // Each case names the worker that should be held. The CSV case has to pass one page more, so
    // csvTree also decides which mode Back leads to.
    struct Case {
        const char* what;
        bool csvTree;
        std::function<bool(TThread*)> worker;
    };
    const Case cases[] = {
        {"master import", false, testsupport::ScopedWorkerHold::Of<TKoujiMasterImporter>()},
        {"csv tree import", true, testsupport::ScopedWorkerHold::Of<TCsvTreeImporter>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUseCSVTree(c.csvTree);
        testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::AfterLastReport, c.worker);
        Open();
        WALK_TO_BOOKSHELF(shelf);
        Next();
        if (c.csvTree) {
            EXPECT_EQ(Answer(false), Text::MasterExists);
            ExpectMode(M::mmInportCSVTree);
            form->Page<TInportCsvTreeFrame>()->SetCsvFilePath(csv);
            Next();
        }
        ASSERT_TRUE(hold.WaitHeld());
        // The wait also requires that no worker counts as running. The first worker is still held
        // here, so the wizard has to regard it as done after its last report and not after its
        // thread has ended.
        ExpectMode(M::mmSelectOrganizeInfo);
        Back();
        ExpectMode(c.csvTree ? M::mmInportCSVTree : M::mmSelectKijunKouji);
        if (c.csvTree)
            form->Page<TInportCsvTreeFrame>()->SetCsvFilePath(csv);
        Next();
        // The first worker is still held: the second took its place.
        ExpectMode(M::mmSelectOrganizeInfo);
        EXPECT_TRUE(hold.Held());
        ASSERT_TRUE(form->KoujiMasterRoot());
        EXPECT_TRUE(form->KoujiMasterRoot()->HasChild());
        // The held worker is released before the form is destroyed, so its thread can end and is
        // not left waiting for the test.
        hold.Release();
        form.reset();
        ProcessEvents();
    }
}

// A boot command while a worker runs: during a transfer (the PDF list) it is
// refused with the busy message and the transfer mark stays the list's, to be
// given back at its end; during other work (the kouji list) it waits, and the
// wizard gives way once that work has ended.
TEST_P(KokubanWizard, ABootCommandWaitsForTheWorkOrIsRefusedDuringATransfer) {
    ScopedDialogAnswers answers;
    ScopedFileAssociations viewer({{".pdf", "/bin/sh"}});
    // The pending command is static and outlives the form. The guard clears it even when an
    // assertion leaves the test early, so it cannot reach the next test.
    const auto command = qScopeGuard([] { TBootUtils::ClearCommand(); });
    {
        SCOPED_TRACE("kouji list");
        // No worker class is given, so the first worker to start is held. After Open this is the
        // one that reads the kouji list.
        testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport);
        Open();
        ASSERT_TRUE(hold.WaitHeld());
        TBootUtils::SetCmdLineData(QStringLiteral("mode=createBlackboard,path=/tmp/shelf"));
        form->CommandReceived();
        ProcessEvents();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(TBootUtils::CommandPending());
        EXPECT_FALSE(form->CommandDialog());
        hold.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, WaitMs));
        EXPECT_TRUE(TBootUtils::CommandPending()); // for the main window
        // The command left for the main window is taken away here. Otherwise the second part would
        // begin with a command already pending.
        TBootUtils::ClearCommand();
        form.reset();
        ProcessEvents();
    }
    SCOPED_TRACE("pdf list");
    TKokubanDataFrame* page = WalkToTheGridWithABoard();
    ASSERT_TRUE(page);
    testsupport::TempDir out;
    answers.SaveAnswers << out.File("一覧.pdf");
    testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport,
                                       testsupport::ScopedWorkerHold::Of<TPDFCreator>());
    form->PBPdf->OnClick();
    ASSERT_TRUE(hold.WaitHeld());
    TBootUtils::SetCmdLineData(QStringLiteral("mode=createBlackboard,path=/tmp/shelf"));
    form->CommandReceived();
    ProcessEvents();
    EXPECT_TRUE(form->isVisible());
    // Unlike in the first part, the refused command is dropped and does not wait. The wizard stays
    // open, and the command is not carried out later.
    EXPECT_FALSE(TBootUtils::CommandPending());
    ASSERT_TRUE(form->CommandDialog());
    EXPECT_TRUE(form->CommandDialog()->Title().startsWith("Tarvisolコネクトがデータ転送中のため"));
    EXPECT_FALSE(form->TryLockJob());
    hold.Release();
    EXPECT_EQ(Answer(false), TKokubanSender::PdfDoneQuestion);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->WorkerRunning(); }, WaitMs));
    // The mark is free again: the boards can be sent.
    ASSERT_TRUE(form->TryLockJob());
    form->UnlockJob();
    form->CloseCommandDialog();
    Next();
    EXPECT_TRUE(Answer(true).startsWith("TarvisolPadに1枚の黒板情報を登録します。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Mode() == M::mmFinished; }, WaitMs));
}

// The suffixes Pad2 and Pad3 replace the running numbers in the test names, so a failure says at
// once which generation it concerns.
INSTANTIATE_TEST_SUITE_P(Generations, KokubanWizard,
                         ::testing::Values(TabletGeneration::Second, TabletGeneration::Third),
                         [](const auto& info) { return info.param == TabletGeneration::Third ? "Pad3" : "Pad2"; });

} // namespace
