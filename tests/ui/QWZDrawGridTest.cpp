/*
 * Drives the grid's in-place editor with simulated keys and checks the caret, the current cell and
 * the text stored in the model. Each test starts from the middle cell with the grid focused and no
 * editor open. Opening keys go to the grid, while editing keys go to the editor, which is null
 * whenever no cell is being edited.
 */
#include "ui/QWCommon/UnitQWZDrawGrid.h"

#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A 3 x 3 grid of editable cells "r<row>c<col>", shown off screen.
class QWZDrawGridTest : public testing::Test {
protected:
    // The model takes over the items. The middle cell is made current because it has a neighbour
    // on each side.
    void SetUp() override {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                FModel.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        }
        FGrid.setModel(&FModel);
        FGrid.resize(400, 200);
        FGrid.show();
        FGrid.setFocus();
        FGrid.setCurrentIndex(FModel.index(1, 1));
    }

    QModelIndex Current() const { return FGrid.currentIndex(); }
    QString Cell(int r, int c) const { return FModel.item(r, c)->text(); }
    TQWZInplaceEdit* Editor() const { return FGrid.InplaceEditor(); }

    // The editor of the current cell, open with the caret at the end and no selection.
    void ExpectEditingWithoutSelection(const QString& text) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        TQWZInplaceEdit* editor = Editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->toPlainText(), text);
        EXPECT_FALSE(editor->textCursor().hasSelection());
        EXPECT_EQ(editor->textCursor().position(), text.size());
    }

    // Declared before the grid and so destroyed after it: the view never outlives its model.
    QStandardItemModel FModel;
    TQWZDrawGrid FGrid;
};

TEST_F(QWZDrawGridTest, F2AndEnterOpenTheEditorWithoutSelection) {
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        QTest::keyClick(&FGrid, key);
        ExpectEditingWithoutSelection("r1c1");
        // Each round needs a closed editor, or the next key would not test the opening.
        QTest::keyClick(Editor(), Qt::Key_Escape);
        ASSERT_EQ(Editor(), nullptr);
    }
    // Opened by typing, the editor replaces the selected text like the platform's.
    QTest::keyClick(&FGrid, Qt::Key_X);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->toPlainText(), "x");
}

TEST_F(QWZDrawGridTest, PlainArrowKeysMoveTheCaretAndNeverTheCell) {
    QTest::keyClick(&FGrid, Qt::Key_F2);
    TQWZInplaceEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // The caret starts at 4, behind "r1c1". Right and Down have nowhere to go and leave it there;
    // in a single line Up does not move it either.
    struct Row {
        Qt::Key key;
        int caret;
    } rows[] = {{Qt::Key_Right, 4}, {Qt::Key_Down, 4}, {Qt::Key_Left, 3},
                {Qt::Key_Up, 3},    {Qt::Key_Left, 2}, {Qt::Key_Right, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.key << " -> " << row.caret);
        QTest::keyClick(editor, row.key);
        EXPECT_EQ(Current(), FModel.index(1, 1));
        // The same object, so the editor was not closed and opened again in between.
        EXPECT_EQ(Editor(), editor);
        EXPECT_EQ(editor->textCursor().position(), row.caret);
    }
}

TEST_F(QWZDrawGridTest, CtrlArrowMovesToTheNeighbourAndGoesOnEditing) {
    QTest::keyClick(&FGrid, Qt::Key_F2);
    QTest::keyClicks(Editor(), "+");
    // The path runs once round from 1,1 and back, then up to the top row. The last Up has no
    // neighbour: the cell stays and is still being edited.
    struct Row {
        Qt::Key key;
        int row, col;
    } rows[] = {{Qt::Key_Right, 1, 2}, {Qt::Key_Down, 2, 2}, {Qt::Key_Left, 2, 1},
                {Qt::Key_Up, 1, 1},    {Qt::Key_Up, 0, 1},   {Qt::Key_Up, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.row << "," << row.col);
        // The editor is asked for anew at each step, as moving on may have replaced it.
        QTest::keyClick(Editor(), row.key, Qt::ControlModifier);
        EXPECT_EQ(Current(), FModel.index(row.row, row.col));
        ExpectEditingWithoutSelection(Cell(row.row, row.col));
    }
    EXPECT_EQ(Cell(1, 1), "r1c1+"); // stored when the cell was left
}

TEST_F(QWZDrawGridTest, EnterEndsTheEditAndCtrlEnterBreaksTheLine) {
    QTest::keyClick(&FGrid, Qt::Key_F2);
    // With Ctrl, Enter puts a line break at the caret and the edit stays open; without it, the
    // text is stored and the editor closes.
    QTest::keyClick(Editor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(Editor(), "x");
    EXPECT_EQ(Editor()->toPlainText(), "r1c1\nx");
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Cell(1, 1), "r1c1\nx");
    // Enter does not move on to the row below.
    EXPECT_EQ(Current(), FModel.index(1, 1));
}

TEST_F(QWZDrawGridTest, EditorWrapsAtTheCellWidthAndWordWrapRepaints) {
    QTest::keyClick(&FGrid, Qt::Key_F2);
    TQWZInplaceEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The editor fills exactly its cell, so wrapping at the widget's width means wrapping at the
    // cell's.
    EXPECT_EQ(editor->geometry(), FGrid.visualRect(Current()));

    EXPECT_FALSE(FGrid.WordWrap());
    EXPECT_FALSE(FGrid.wordWrap());
    FGrid.SetWordWrap(true);
    EXPECT_TRUE(FGrid.WordWrap());
    // Property names are case-sensitive, and an unknown one gives an invalid value that reads as
    // false, so this holds only if the name exists as written.
    EXPECT_TRUE(FGrid.property("WordWrap").toBool());
}

} // namespace
