// The rules of both blackboard grids, tested on their models without widgets:
// limits per column, pasting spreadsheet blocks, undo, mamezu pictures,
// the boards handed out and the remarks layout.

#include "ui/kokuban/UnitCalsKokubanDataModel.h"
#include "ui/kokuban/UnitKokubanDataModel.h"

#include "album/UnitKoujiMaster.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"

#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Template 5: 工種 (album name), 測点 (text), 備考 (remarks).
constexpr int32_t Type5 = 5;
constexpr int ColAlbum = 0;
constexpr int ColLocate = 1;
constexpr int ColComment = 2;

// One UTF-16 unit repeated n times. The default character lies in the basic plane, so size() of
// the result equals its number of characters and can be compared with a limit directly.
QString Chars(int n, QChar c = u'あ') {
    return QString(n, c);
}

// Gives a fresh grid of 100 empty rows for template 5, so a case cannot inherit cell texts or undo
// steps from the one before it.
std::unique_ptr<TKokubanDataModel> NormalModel() {
    auto model = std::make_unique<TKokubanDataModel>();
    model->SetKokubanData(QStringLiteral("国道１２号線舗装補修工事"), Type5, TKokubanColor::kcGreen, nullptr);
    return model;
}

// Builds the three questions a paste may put to the user. Every callback writes its name into
// asked before giving the fixed answer, so the list afterwards shows both which questions came and
// in what order. The lambdas copy the pointer, not the list, so the list must outlive the paste.
TKokubanPasteQuestions Answers(TKokubanGrowAnswer grow, bool update, bool overflow, QStringList* asked) {
    TKokubanPasteQuestions q;
    q.GrowRows = [=] {
        asked->append("grow");
        return grow;
    };
    q.UpdateRange = [=](const TKokubanGridRange&) {
        asked->append("update");
        return update;
    };
    q.Overflow = [=] {
        asked->append("overflow");
        return overflow;
    };
    return q;
}

TEST(KokubanDataModelTest, ColumnsFollowTheTemplateWithTheirLimits) {
    auto model = NormalModel();
    ASSERT_EQ(model->TextColumnCount(), 3);
    EXPECT_EQ(model->Column(ColAlbum).Title, "工種");
    EXPECT_EQ(model->Column(ColLocate).Title, "測点");
    EXPECT_EQ(model->Column(ColComment).Title, "備考");
    EXPECT_EQ(model->RowCount(), TKokubanDataModel::InitialRowCount);

    // A title entry gets its own column, titled after the field with "タイトル".
    TKokubanDataModel titled;
    // Template 1 begins with a title entry, which template 5 lacks, hence the second model.
    titled.SetKokubanData("K", 1, TKokubanColor::kcGreen, nullptr);
    ASSERT_GE(titled.TextColumnCount(), 2);
    EXPECT_TRUE(titled.Column(0).Title.endsWith("タイトル"));
    EXPECT_EQ(titled.Column(0).Checker->EntryType(), TKokubanEntryType::ketTitle);

    // Max is the longest text the column takes, counted in characters. The remarks column allows
    // 2000 where the other two stop at 400.
    struct Case {
        int Col;
        int Max;
    } cases[] = {{ColAlbum, 400}, {ColLocate, 400}, {ColComment, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Col);
        // SetText answers nothing when the text fits and the column's limit when it is too long.
        // For column 0, 400 characters give no value, 401 give 400, and the cell then reads back
        // 400 characters long.
        EXPECT_FALSE(model->SetText(0, c.Col, Chars(c.Max)).has_value());
        EXPECT_EQ(model->SetText(0, c.Col, Chars(c.Max + 1)), c.Max);
        EXPECT_EQ(model->Text(0, c.Col).size(), c.Max);
        // A surrogate pair counts as one character.
        EXPECT_FALSE(
            model->SetText(1, c.Col, QString::fromUcs4(U"\U00020BB7", 1).repeated(c.Max)).has_value());
    }
    // The message carries a placeholder for the limit, so the number SetText returns can be filled
    // in as it is.
    EXPECT_EQ(TKokubanDataModel::LimitMessage.arg(400),
              "入力できる文字数を超えています。\r\n400文字以内で入力してください。");
}

// The splitter turns clipboard text into rows of fields. A line end closes a record rather than
// opening a new one, so "a\t\tc\r\n" gives one record of three fields and no empty record after
// it. TAB and line breaks inside quotes belong to the field, and a doubled quote stands for one.
TEST(KokubanDataModelTest, SpreadsheetTextSplitsIntoRecordsAndFields) {
    struct Case {
        const char* Name;
        QString Text;
        std::vector<QStringList> Records;
    } cases[] = {
        {"CR LF, LF and CR end records", "a\tb\r\nc\nd\re", {{"a", "b"}, {"c"}, {"d"}, {"e"}}},
        {"empty fields stay", "a\t\tc\r\n", {{"a", "", "c"}}},
        {"quoted TAB, line break and quote", "\"x\ty\"\t\"1\r\n2\"\t\"say \"\"hi\"\"\"", {{"x\ty", "1\r\n2", "say \"hi\""}}},
        {"an unclosed quote runs to the end", "\"open\tend", {{"open\tend"}}},
        {"blank line is an empty record", "a\r\n\r\nb", {{"a"}, {}, {"b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SplitTsvRecords(c.Text), c.Records);
    }
}

TEST(KokubanDataModelTest, CopiedCellsPasteBackAsTheSameCells) {
    auto model = NormalModel();
    // The cells are picked for what quoting has to protect: a TAB, a line break together with
    // quotes, a text that begins and ends with a quote, and an empty cell in the middle of a row.
    const QStringList cells{"舗装工", "No.12\t+5.0", "施工前\r\n\"路盤\" 確認", "下層路盤工", "", "\"完了\""};
    model->SetText(0, 0, cells[0]);
    model->SetText(0, 1, cells[1]);
    model->SetText(0, 2, cells[2]);
    model->SetText(1, 0, cells[3]);
    model->SetText(1, 1, cells[4]);
    model->SetText(1, 2, cells[5]);
    // A range reads top, left, bottom, right, so this is rows 0 to 1 and columns 0 to 2.
    const QString copied = model->Copy({0, 0, 1, 2});
    // Cells with a TAB, a line break or a quote are wrapped in quotes and their own quotes
    // doubled; plain ones stay bare. The empty cell is just two TABs in a row, and the last record
    // ends with CR LF like the first.
    EXPECT_EQ(
        copied,
        "舗装工\t\"No.12\t+5.0\"\t\"施工前\r\n\"\"路盤\"\" 確認\"\r\n下層路盤工\t\t\"\"\"完了\"\"\"\r\n");

    QStringList asked;
    // The selection is one cell but the text is a block of 2 by 3, so the paste spreads from row 5
    // over rows 5 and 6. Writing beyond the selection is what makes it ask "update". Neither
    // "grow" nor "overflow" comes up, as the rows exist and the texts are short.
    ASSERT_TRUE(model->Paste({5, 0, 5, 0}, copied, TKokubanPasteMode::kpmReplace,
                             Answers(TKokubanGrowAnswer::kgaNo, true, true, &asked)));
    EXPECT_EQ(asked, QStringList{"update"});
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(model->Text(5 + r, c), model->Text(r, c)) << r << "," << c;
}

TEST(KokubanDataModelTest, PasteAsksAsTheGridRequires) {
    // Grow and Update are the answers given if the question comes, Asked is the exact list of
    // questions expected. With three records from row 98 the block needs rows 98, 99 and 100, one
    // more than the grid has: kgaYes adds just that one, giving 101, and kgaNo keeps 100. In these
    // cases a question about growing takes the place of the one about updating.
    struct Case {
        const char* Name;
        TKokubanGridRange Selection;
        QString Text;
        TKokubanGrowAnswer Grow;
        bool Update;
        QStringList Asked;
        bool Pasted;
        int RowsAfter;
    } cases[] = {
        {"one value, no question", {3, 1, 3, 1}, "No.1", TKokubanGrowAnswer::kgaNo, false, {}, true, 100},
        {"block that fits, OK",
         {3, 0, 3, 0},
         "a\tb\r\nc\td\r\n",
         TKokubanGrowAnswer::kgaNo,
         true,
         {"update"},
         true,
         100},
        {"block that fits, Cancel",
         {3, 0, 3, 0},
         "a\tb\r\nc\td",
         TKokubanGrowAnswer::kgaNo,
         false,
         {"update"},
         false,
         100},
        {"beyond the last row, grow",
         {98, 0, 98, 0},
         "a\r\nb\r\nc\r\n",
         TKokubanGrowAnswer::kgaYes,
         false,
         {"grow"},
         true,
         101},
        {"beyond the last row, only as far as rows go",
         {98, 0, 98, 0},
         "a\r\nb\r\nc",
         TKokubanGrowAnswer::kgaNo,
         false,
         {"grow"},
         true,
         100},
        {"beyond the last row, cancel",
         {98, 0, 98, 0},
         "a\r\nb\r\nc",
         TKokubanGrowAnswer::kgaCancel,
         false,
         {"grow"},
         false,
         100},
        {"a larger selection asks nothing",
         {3, 0, 4, 1},
         "a\tb\r\nc\td",
         TKokubanGrowAnswer::kgaNo,
         false,
         {},
         true,
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto model = NormalModel();
        QStringList asked;
        EXPECT_EQ(model->Paste(c.Selection, c.Text, TKokubanPasteMode::kpmReplace,
                               Answers(c.Grow, c.Update, true, &asked)),
                  c.Pasted);
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(model->RowCount(), c.RowsAfter);
        // The top left cell was empty before the paste, so its text tells whether anything was
        // written.
        EXPECT_EQ(!model->Text(c.Selection.Top, c.Selection.Left).isEmpty(), c.Pasted);
    }
    // The rows that did not fit are left out, never written past the end.
    auto model = NormalModel();
    QStringList asked;
    // Rows 98 and 99 take the first two records; the third has no row and is dropped.
    model->Paste({98, 0, 98, 0}, "a\r\nb\r\nc", TKokubanPasteMode::kpmReplace,
                 Answers(TKokubanGrowAnswer::kgaNo, false, true, &asked));
    EXPECT_EQ(model->Text(98, 0), "a");
    EXPECT_EQ(model->Text(99, 0), "b");
}

TEST(KokubanDataModelTest, AppendAndPrependRespectTheLimitAndUndoTakesThePasteBack) {
    auto model = NormalModel();
    // 399 characters leave room for exactly one more, so appending "12345" has to meet the limit
    // after its first digit.
    model->SetText(0, ColLocate, Chars(399, u'x'));
    model->SetText(1, ColLocate, "前");
    QStringList asked;
    // A paste the limit refuses changes nothing and leaves nothing to undo.
    EXPECT_FALSE(model->Paste({0, ColLocate, 0, ColLocate}, "12345", TKokubanPasteMode::kpmAppend,
                              Answers(TKokubanGrowAnswer::kgaNo, true, false, &asked)));
    // One value for one cell needs no consent to its range, so the overflow question is the sole
    // one.
    EXPECT_EQ(asked, QStringList{"overflow"});
    EXPECT_EQ(model->Text(0, ColLocate), Chars(399, u'x'));
    // The two SetText calls above left no undo step either; what Undo takes back further down is
    // the paste.
    EXPECT_FALSE(model->CanUndo());

    asked.clear();
    EXPECT_TRUE(model->Paste({0, ColLocate, 0, ColLocate}, "12345", TKokubanPasteMode::kpmAppend,
                             Answers(TKokubanGrowAnswer::kgaNo, true, true, &asked)));
    // With consent the text is cut at the limit: 399 + 5 would be 404, so the "1" is stored and
    // "2345" is lost. Undo then restores the 399 characters.
    EXPECT_EQ(model->Text(0, ColLocate), Chars(399, u'x') + "1");
    EXPECT_TRUE(model->Undo());
    EXPECT_EQ(model->Text(0, ColLocate), Chars(399, u'x'));

    // Empty questions will do here, because a single short value in one cell raises none.
    model->Paste({1, ColLocate, 1, ColLocate}, "後ろ", TKokubanPasteMode::kpmPrepend, {});
    EXPECT_EQ(model->Text(1, ColLocate), "後ろ前");
    // A line break in a pasted value is stored as CR LF.
    model->Paste({2, ColComment, 2, ColComment}, "\"一行目\n二行目\"", TKokubanPasteMode::kpmReplace, {});
    EXPECT_EQ(model->Text(2, ColComment), "一行目\r\n二行目");

    // A grid grown for a paste that the limit then refuses shrinks back.
    asked.clear();
    // Record "a" fits row 99, while the 401 characters need a new row 100. Growing is allowed
    // first and the overflow then refused, so the added row has to go again and "a" must not stay
    // behind in row 99.
    EXPECT_FALSE(model->Paste({99, ColLocate, 99, ColLocate}, "a\r\n" + Chars(401),
                              TKokubanPasteMode::kpmReplace,
                              Answers(TKokubanGrowAnswer::kgaYes, true, false, &asked)));
    EXPECT_EQ(asked, (QStringList{"grow", "overflow"}));
    EXPECT_EQ(model->RowCount(), 100);
    EXPECT_EQ(model->Text(99, ColLocate), "");
}

TEST(KokubanDataModelTest, HandsOutTheRowsThatHoldSomethingWithTheRemarksLayout) {
    auto model = NormalModel();
    model->SetText(0, ColAlbum, "舗装工");
    model->SetText(0, ColComment, "施工前");
    model->SetText(2, ColLocate, "   "); // blanks only
    // The path points to no file. SetMamezu stores it all the same, and the picture alone makes
    // the row count as filled.
    model->SetMamezu(3, "/nowhere/zu.jpg");
    model->SetText(5, ColLocate, "No.5");
    // The layout is set after the rows were filled and still has to reach all the boards handed
    // out, the one holding nothing but a picture included.
    model->SetKokubanTextInfo(
        {TKokubanFontSizeType::kfstLarge, TKokubanHorzAlign::khalRight, TKokubanVertAlign::kvalBottom});

    std::vector<TKokubanData*> list;
    // Rows 0, 3 and 5 count; row 2 holds blanks and is left out. The boards come in row order, so
    // list[1] is the picture of row 3.
    EXPECT_EQ(model->ListupModifiedKokubanData(&list), 3);
    ASSERT_EQ(list.size(), 3u);
    const TKokubanDataItem& first = *list[0]->KokubanDataItem();
    EXPECT_EQ(first.KokubanType(), Type5);
    EXPECT_EQ(first.KoujiName(), "国道１２号線舗装補修工事");
    EXPECT_EQ(first.GetValue("AlbumName"), "舗装工");
    EXPECT_EQ(first.GetValue("KoujiComment"), "施工前");
    EXPECT_EQ(first.KokubanAlpha(), 255);
    EXPECT_EQ(list[1]->KokubanDataItem()->ExternalImageData().FilePath(), "/nowhere/zu.jpg");
    for (TKokubanData* board : list) {
        EXPECT_EQ(board->KokubanDataItem()->KokubanFontSizeType(), TKokubanFontSizeType::kfstLarge);
        const TDataItem2* comment = board->KokubanDataItem()->GetDataItem("KoujiComment");
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->ValueHAlign(), TKokubanHorzAlign::khalRight);
        EXPECT_EQ(comment->ValueVAlign(), TKokubanVertAlign::kvalBottom);
    }

    // Sent boards are not handed out again until they change.
    for (TKokubanData* board : list)
        board->ResetModified();
    // The list points at the model's own boards, so resetting them here is what the model sees
    // when it counts again.
    EXPECT_EQ(model->ModifiedDataCount(), 0);
    model->SetText(5, ColLocate, "No.6");
    EXPECT_EQ(model->ModifiedDataCount(), 1);
    // A row the user emptied is no blank board.
    model->Clear({0, 0, 0, 2});
    // Rows 0 and 5 have changed since they were sent but are now empty, and row 3 has not changed
    // at all, so nothing is left to hand out.
    model->SetText(5, ColLocate, "");
    EXPECT_EQ(model->ModifiedDataCount(), 0);
}

TEST(KokubanDataModelTest, MamezuFilesGoToTheFreeRowsInPathOrder) {
    testsupport::TempDir dir;
    QStringList files;
    // The names are out of order and of mixed types, so rows filled in path order can be told from
    // rows filled in the order given.
    for (const char* name : {"zu5.jpg", "zu2.jpg", "zu1.jpg", "zu3.bmp", "zu4.jpg"}) {
        files << dir.File(name);
        testsupport::WriteFileBytes(files.last(), "x");
    }
    // This file is never written. It must not use up a row, which is why row 7 stays empty further
    // down.
    files << dir.File("missing.jpg");
    auto model = NormalModel();
    model->SetMamezu(1, "kept1");
    model->SetMamezu(3, "kept3");
    // Rows 1 and 3 are taken, so the five existing files go to rows 0, 2, 4, 5 and 6.
    model->SetMamezuFiles(files);
    EXPECT_EQ(model->Mamezu(0), dir.File("zu1.jpg"));
    EXPECT_EQ(model->Mamezu(1), "kept1");
    EXPECT_EQ(model->Mamezu(2), dir.File("zu2.jpg"));
    EXPECT_EQ(model->Mamezu(3), "kept3");
    EXPECT_EQ(model->Mamezu(4), dir.File("zu3.bmp"));
    EXPECT_EQ(model->Mamezu(5), dir.File("zu4.jpg"));
    EXPECT_EQ(model->Mamezu(6), dir.File("zu5.jpg"));
    EXPECT_EQ(model->Mamezu(7), "");

    // Rows run out: ten more come.
    TKokubanDataModel small;
    small.SetKokubanData("K", Type5, TKokubanColor::kcGreen, nullptr);
    // Two rows for five files: zu1 and zu2 fill them, ten rows are added to make 12, and zu5 lands
    // in row 4.
    small.SetRowCount(2);
    small.SetMamezuFiles(files);
    EXPECT_EQ(small.RowCount(), 12);
    EXPECT_EQ(small.Mamezu(4), dir.File("zu5.jpg"));

    // Deleting every row leaves one empty row.
    small.DeleteRows(0, small.RowCount() - 1);
    EXPECT_EQ(small.RowCount(), 1);
    EXPECT_EQ(small.Mamezu(0), "");
}

// 工事X / 写真-大分類 / 施工状況写真 / {舗装工 / 表層工, 区画線工}
struct CalsTree {
    // Root owns the whole tree. The plain pointers below are shortcuts into it and live as long as
    // Root does.
    std::unique_ptr<TKoujiMasterItem> Root =
        std::make_unique<TKoujiMasterItem>(1, 0, QStringLiteral("工事X"));
    TKoujiMasterItem* Kind = nullptr;
    TKoujiMasterItem* Status = nullptr;
    TKoujiMasterItem* Paving = nullptr;
    TKoujiMasterItem* Surface = nullptr;
    TKoujiMasterItem* Lines = nullptr;

    // Builds the tree and selects the five classes below the root, which itself is not marked.
    // Surface and Lines are the ends of the two branches, and they are the ones that get title
    // rows.
    CalsTree() {
        Kind = Add(*Root, 2, "写真-大分類");
        Status = Add(*Kind, 3, "施工状況写真");
        Paving = Add(*Status, 4, "舗装工");
        Surface = Add(*Paving, 5, "表層工");
        Lines = Add(*Status, 6, "区画線工");
        for (TKoujiMasterItem* node : {Kind, Status, Paving, Surface, Lines})
            node->SetSelected(true);
    }
    // Hangs a new class below parent, which becomes its owner. The plain pointer is read before
    // node is handed over, and node is not used afterwards.
    static TKoujiMasterItem* Add(TKoujiMasterItem& parent, int32_t id, const char* name) {
        auto node = std::make_unique<TKoujiMasterItem>(id, parent.Id(), QString::fromUtf8(name));
        TKoujiMasterItem* raw = node.get();
        parent.AddChild(node);
        return raw;
    }
    // Gives a class an existing board of the wanted type. The class owns it from then on, and the
    // remark makes it recognisable in the grid.
    static TKokubanDataItem* Attach(TKoujiMasterItem& node, int32_t type, const QString& remark) {
        auto board = std::make_unique<TKokubanDataItem>();
        board->SetKokubanType(type);
        board->SetValue("KoujiComment", remark);
        TKokubanDataItem* raw = board.get();
        node.AddData(std::make_unique<TKoujiMasterKokubanData>(std::move(board)));
        return raw;
    }
};

TEST(CalsKokubanDataModelTest, RowsFollowTheSelectedClassesAndTheirBoardsOfTheType) {
    CalsTree tree;
    CalsTree::Attach(*tree.Surface, Type5, "一枚目");
    CalsTree::Attach(*tree.Surface, Type5, "二枚目");
    CalsTree::Attach(*tree.Surface, 0, "別の型");
    TCalsKokubanDataModel model;
    std::vector<std::pair<TCalsKokubanDataCallbackType, int>> reports;
    // The boards of type 5 come below the title of their class, and the one of type 0 is passed
    // over. The class without a board gets a new, empty one, which leads to title, data, data,
    // title, data.
    model.SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen,
                  [&](TCalsKokubanDataCallbackType type, int progress) {
                      reports.push_back({type, progress});
                  });

    using T = TCalsKokubanDataModel::TRowType;
    ASSERT_EQ(model.RowCount(), 5);
    EXPECT_EQ(model.Row(0).RowType, T::rtTitle);
    EXPECT_EQ(model.Row(1).RowType, T::rtData);
    EXPECT_EQ(model.Row(2).RowType, T::rtData);
    EXPECT_EQ(model.Row(3).RowType, T::rtTitle);
    EXPECT_EQ(model.Row(4).RowType, T::rtData);
    // Index numbers the boards from 1 through the whole grid and skips titles, so row 4 is board
    // 3.
    EXPECT_EQ(model.Row(4).Index, 3);
    EXPECT_EQ(model.KokubanCount(), 3);
    EXPECT_EQ(model.NewKokubanCount(), 1);
    // For works other than buildings the shown path leaves out the root and the first class below
    // it.
    EXPECT_EQ(model.ShownPath(0), (QStringList{"施工状況写真", "舗装工", "表層工"}));
    EXPECT_EQ(model.CellText(1, 2), "一枚目");
    EXPECT_EQ(model.Col(model.ColCount() - 1).Title, "豆図");
    // The new board carries its class: 工種 is the third level of the path.
    EXPECT_EQ(model.CellText(4, 0), "区画線工");

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(TCalsKokubanDataCallbackType::ckdctStarted, 0));
    // The rows are the first half; their heights and the end are the view's.
    EXPECT_EQ(reports.back(), std::make_pair(TCalsKokubanDataCallbackType::ckdctInterim, 50));
    // Progress is reported when the percentage has changed. The loop stops short of the last
    // report, which may repeat the value before it.
    for (size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_NE(reports[i].second, reports[i - 1].second);
}

TEST(CalsKokubanDataModelTest, PlusMinusLimitsPasteAndRegistration) {
    CalsTree tree;
    TCalsKokubanDataModel model;
    model.SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    ASSERT_EQ(model.RowCount(), 4); // title, new, title, new
    const int comment = 2;

    // The only row of a class cannot go; its copy can.
    EXPECT_FALSE(model.CanRemove(1));
    model.SetCellText(1, comment, "写し元");
    // The copy goes directly below its source. What follows moves down one row, so the new board
    // of the second class is now in row 4 as number 3.
    model.InsertCopy(1);
    ASSERT_EQ(model.RowCount(), 5);
    EXPECT_EQ(model.CellText(2, comment), "写し元");
    EXPECT_EQ(model.Row(4).Index, 3);
    EXPECT_TRUE(model.CanRemove(2));

    // Limits: nothing over them is stored.
    EXPECT_EQ(model.SetCellText(1, 1, Chars(401)), 400);
    EXPECT_EQ(model.SetCellText(1, comment, Chars(2001)), 2000);
    EXPECT_EQ(model.CellText(1, comment), "写し元");
    // The mamezu column takes a picture that is there, or none.
    model.SetCellText(1, model.ColCount() - 1, "/no/such.jpg");
    EXPECT_EQ(model.CellText(1, model.ColCount() - 1), "");

    // Three records from the first data row fill three data rows, the title row skipped.
    EXPECT_TRUE(model.Paste({1, 1, 1, 1}, "No.1\r\nNo.2\r\n\"No.3\n続き\"", {}));
    EXPECT_EQ(model.CellText(1, 1), "No.1");
    EXPECT_EQ(model.CellText(2, 1), "No.2");
    EXPECT_EQ(model.CellText(4, 1), "No.3\r\n続き");
    // One Undo takes back the whole paste, on both sides of the title row.
    EXPECT_TRUE(model.Undo());
    EXPECT_EQ(model.CellText(1, 1), "");
    EXPECT_EQ(model.CellText(4, 1), "");
    // Overflow: Cancel pastes nothing, OK cuts.
    EXPECT_FALSE(model.Paste({4, 1, 4, 1}, Chars(401), [] { return false; }));
    EXPECT_EQ(model.CellText(4, 1), "");
    EXPECT_TRUE(model.Paste({4, 1, 4, 1}, Chars(401), [] { return true; }));
    EXPECT_EQ(model.CellText(4, 1).size(), 400);
    // A copied cell with a line break comes back as one cell.
    model.SetCellText(2, comment, "上\r\n下");
    const QString copied = model.Copy({2, comment, 2, comment});
    // A single cell is copied without a line end after it, but with quotes because of its line
    // break. Without them the paste would see two records.
    EXPECT_EQ(copied, "\"上\r\n下\"");
    model.Paste({4, comment, 4, comment}, copied, {});
    EXPECT_EQ(model.CellText(4, comment), "上\r\n下");

    // Registration hands the new boards to their classes with the remarks layout.
    model.SetKokubanTextInfo(
        {TKokubanFontSizeType::kfstSmall, TKokubanHorzAlign::khalCenter, TKokubanVertAlign::kvalCenter});
    // Until now the new boards belonged to no class. Afterwards two hang on Surface and one on
    // Lines, which makes the three counted from the root.
    model.RegistKokubanData();
    EXPECT_EQ(model.NewKokubanCount(), 0);
    EXPECT_EQ(TKoujiMasterUtils::CalcChildsDataCount(tree.Root.get(), true), 3);
    const auto boards = TKoujiMasterKokubanData::Listup(*tree.Surface);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0]->KokubanDataItem()->KokubanFontSizeType(), TKokubanFontSizeType::kfstSmall);
    EXPECT_EQ(boards[0]->KokubanDataItem()->GetDataItem("KoujiComment")->ValueHAlign(),
              TKokubanHorzAlign::khalCenter);

    // An attached board removed with its row leaves its class.
    model.RemoveRow(2);
    EXPECT_EQ(TKoujiMasterKokubanData::Listup(*tree.Surface).size(), 1u);
    EXPECT_EQ(model.KokubanCount(), 2);
}

TEST(CalsKokubanDataModelTest, TheCursorPassesOverTitleRowsAndPressesFindTheirTargets) {
    CalsTree tree;
    CalsTree::Attach(*tree.Surface, Type5, "一枚目");
    CalsTree::Attach(*tree.Surface, Type5, "二枚目");
    TCalsKokubanDataModel model;
    model.SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    ASSERT_EQ(model.RowCount(), 5); // title, data, data, title, data

    // Row is where the cursor ends up, or nothing if it has to stay. Going from 2 down to title
    // row 3 leads on to 4, and from 4 up to 3 leads on to 2. Above title row 0 there is no data
    // row left, so the move is refused.
    struct Move {
        int From, To;
        std::optional<int> Row;
    } moves[] = {{1, 2, 2}, {2, 3, 4}, {4, 3, 2}, {1, 0, std::nullopt}, {2, 0, std::nullopt},
                 {4, 5, std::nullopt}, {1, 4, 4}};
    for (const Move& m : moves)
        EXPECT_EQ(model.CursorRow(m.From, m.To), m.Row) << m.From << " -> " << m.To;

    using H = TCalsKokubanDataModel::THit;
    const int mamezu = model.ColCount() - 1;
    testsupport::TempDir dir;
    const QString picture = dir.File("zu.jpg");
    testsupport::WriteFileBytes(picture, "JPEG");
    // The file has to exist, or the cell would stay empty and row 2 would show the same button as
    // row 1.
    model.SetCellText(2, mamezu, picture);
    const QSize fixed(47, 58), text(120, 58), title(120, 54);
    // At is measured from the top left corner of the pressed cell, and column -1 is the fixed
    // column with the number and the plus and minus buttons.
    struct Press {
        int Row, Col;
        QPoint At;
        QSize Cell;
        H Hit;
    } presses[] = {
        {1, -1, {10, 40}, fixed, H::hPlus},
        {1, -1, {30, 40}, fixed, H::hMinus},       // its class has another row below
        {4, -1, {30, 40}, fixed, H::hNone},        // the only row of its class
        {4, -1, {10, 40}, fixed, H::hPlus},
        {1, -1, {10, 10}, fixed, H::hNone},        // the number
        {0, -1, {10, 40}, fixed, H::hNone},        // a title row has no buttons
        {1, 0, {115, 40}, text, H::hSizing},       // the right edge, below the band
        {1, 0, {115, 20}, text, H::hNone},
        {0, 0, {113, 40}, title, H::hSizing},      // a title row's captions size too
        {0, -1, {44, 40}, fixed, H::hNone},        // but not the fixed column
        {1, mamezu, {60, 29}, text, H::hMamezuButton},
        {1, mamezu, {10, 10}, text, H::hNone},
        {2, mamezu, {20, 29}, text, H::hMamezuPicture},
        {2, mamezu, {60, 29}, text, H::hNone},     // the file name
    };
    for (const Press& p : presses)
        EXPECT_EQ(model.HitAt(p.Row, p.Col, p.At, p.Cell), p.Hit)
            << p.Row << "," << p.Col << " at " << p.At.x() << "," << p.At.y();

    // Sizing keeps each column between its least width and the grid's width less 55.
    EXPECT_EQ(model.SizedWidth(0, 60, 47, 800), 80);
    EXPECT_EQ(model.SizedWidth(mamezu, 60, 47, 800), 120);
    EXPECT_EQ(model.SizedWidth(0, 347, 47, 800), 300);
    EXPECT_EQ(model.SizedWidth(0, 1200, 47, 800), 745);

    // Each column wants its longest line and 16 pixels, at most 500.
    model.SetCellText(1, 0, "abc\r\nabcdefgh");
    model.SetCellText(4, 1, QString(80, u'x'));
    // Ten pixels per character stand in for a real font. Column 0 has a longest line of 8
    // characters, 80 + 16 = 96; column 1 would want 800 + 16 and is held at 500.
    const std::vector<int> widths = model.WantedWidths([](const QString& line) { return 10 * int(line.size()); });
    ASSERT_EQ(int(widths.size()), model.ColCount());
    EXPECT_EQ(widths[0], 96);
    EXPECT_EQ(widths[1], 500);
    // The mamezu column asks for no width of its own, although row 2 holds a picture.
    EXPECT_EQ(widths[size_t(mamezu)], 0);
}

TEST(CalsKokubanDataModelTest, BuildingWorksShowTheWholePath) {
    auto root = std::make_unique<TKoujiMasterItem>(1, 0, QStringLiteral("庁舎改修"));
    TKoujiMasterItem* kind = CalsTree::Add(*root, 2, "建築");
    TKoujiMasterItem* status = CalsTree::Add(*kind, 3, "施工中");
    kind->SetSelected(true);
    status->SetSelected(true);
    TCalsKokubanDataModel model;
    // The second argument marks building works. It changes both the shown path, which now keeps
    // its first class, and the level from which the first column is filled.
    model.SetData(root.get(), true, Type5, TKokubanColor::kcGreen);
    EXPECT_EQ(model.ShownPath(0), (QStringList{"建築", "施工中"}));
    // 工種 is the first level of building works.
    EXPECT_EQ(model.CellText(1, 0), "建築");
}

} // namespace
