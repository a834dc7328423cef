// The kouji-name page: the kouji and company names within the tablet's
// limits, the line breaks of a public-standard name, and the first focus.

#include "ui/pages/UnitKoujijName.h"

#include "ui/UiTestSupport.h"

#include <QInputMethodEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// This character tells a count of characters apart from a count of QChars. After 126 letters it
// makes a string of 128 QChars but 127 characters, and a cut between its two halves would leave a
// lone surrogate.
const QString Pair = QString::fromUcs4(U"\U0002000B"); // one character, two UTF-16 units, four UTF-8 bytes

QString Repeat(const QString& s, int n) {
    return s.repeated(n);
}

// The messages are compared in full, the \r\n included, so a changed wording or a changed number
// in the page fails the tests below.
const QString BytesMessage255 =
    QStringLiteral("入力できる文字数を超えています。\r\n255バイト以内で入力してください。");
const QString CharsMessage127 =
    QStringLiteral("入力できる文字数を超えています。\r\n127文字以内で入力してください。");
const QString CharsMessage400 =
    QStringLiteral("入力できる文字数を超えています。\r\n400文字以内で入力してください。");

// Two limits hold for one name: 255 UTF-8 bytes and 127 characters. Three-byte characters meet the
// byte limit first, at 85 × 3 = 255, while plain letters meet the character limit first, at only
// 127 bytes. When both are passed, the byte message wins.
TEST(KoujiNameLimits, CutAtTheByteLimitFirstAndTheCharacterLimitSecond) {
    struct Case {
        const char* what;
        QString typed;
        QString kept;
        QString message;
    };
    // In the pair rows, 63 pairs are 252 bytes. With "abc" they fill the limit at exactly 255;
    // with "ab" they are 254, and the one byte left cannot hold another pair of four bytes, which
    // goes whole. In the last row, keeping 127 characters would leave a lone \r, so both halves of
    // the break are dropped.
    const Case cases[] = {
        {"127 characters", Repeat("a", 127), Repeat("a", 127), {}},
        {"the 128th character", Repeat("a", 128), Repeat("a", 127), CharsMessage127},
        {"255 bytes", Repeat("漢", 85), Repeat("漢", 85), {}},
        {"86 three-byte characters", Repeat("漢", 86), Repeat("漢", 85), BytesMessage255},
        {"over both limits: only the byte message", Repeat("漢", 128), Repeat("漢", 85), BytesMessage255},
        {"a pair counts one character", Repeat("a", 126) + Pair, Repeat("a", 126) + Pair, {}},
        {"the 128th character is a pair", Repeat("a", 126) + Pair + Pair, Repeat("a", 126) + Pair,
         CharsMessage127},
        {"a pair over the byte limit goes whole", Repeat(Pair, 63) + "ab" + Pair, Repeat(Pair, 63) + "ab",
         BytesMessage255},
        {"63 pairs and 3 letters are 255 bytes", Repeat(Pair, 63) + "abc", Repeat(Pair, 63) + "abc", {}},
        {"a line break is not cut in half", Repeat("a", 126) + "\r\n", Repeat("a", 126), CharsMessage127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TLimitedText limited = LimitKoujiName(c.typed);
        EXPECT_EQ(limited.Text, c.kept);
        EXPECT_EQ(limited.Message, c.message);
        // Cut has to agree with the text itself: it is true exactly when something was taken away.
        EXPECT_EQ(limited.Cut, c.typed != c.kept);
    }
}

// 400 three-byte characters are 1200 bytes and still pass, so the byte limit of the kouji name
// does not hold here. With the pair as the 400th character the text is 401 QChars long and is
// kept; the "x" after it is one character too many.
TEST(KoujiNameLimits, CompanyNameKeeps400Characters) {
    EXPECT_FALSE(LimitCompanyName(Repeat("株", 400)).Cut);
    const TLimitedText limited = LimitCompanyName(Repeat("株", 399) + Pair + "x");
    EXPECT_EQ(limited.Text, Repeat("株", 399) + Pair);
    EXPECT_EQ(limited.Message, CharsMessage400);
}

// Blank covers the space, the tab, the line breaks and the full-width space. One other character
// makes the name valid, even behind a leading full-width space.
TEST(KoujiNameLimits, ANameOfBlanksOrLineBreaksIsNotValid) {
    const std::pair<QString, bool> cases[] = {
        {"", false},         {" ", false},         {"　　　", false}, {"\t \t", false},
        {"\r\n\r\n", false}, {" \r\n　\t", false}, {"a", true},       {"　国道１号線改良工事", true},
        {Pair, true},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(IsValidKoujiNameText(name), valid) << name.toStdString();
}

// CalsKeyAction decides from the key, its modifiers, the text and the caret alone, so the rule can
// be checked without a widget. The edits it passes are putting in a line break and deleting one.
TEST(KoujiNameLimits, PublicStandardNamesTakeOnlyLineBreaks) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int caret;
        TCalsKeyAction action;
    };
    // The line break lies between carets 2 and 3, so Backspace passes at 3 and Delete at 2. Carets
    // 0 and 5 are the ends, with nothing before or behind them to delete.
    const QString text = "ab\ncd";
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, text, 1, TCalsKeyAction::Pass},
        {Qt::Key_Enter, Qt::NoModifier, text, 1, TCalsKeyAction::Pass},
        {Qt::Key_A, Qt::NoModifier, text, 1, TCalsKeyAction::Refuse},
        {Qt::Key_V, Qt::ControlModifier, text, 1, TCalsKeyAction::Refuse},
        {Qt::Key_Backspace, Qt::NoModifier, text, 2, TCalsKeyAction::Refuse}, // after a letter
        {Qt::Key_Backspace, Qt::NoModifier, text, 3, TCalsKeyAction::Pass},   // after the line break
        {Qt::Key_Backspace, Qt::NoModifier, text, 0, TCalsKeyAction::Refuse},
        {Qt::Key_Delete, Qt::NoModifier, text, 2, TCalsKeyAction::Pass},
        {Qt::Key_Delete, Qt::NoModifier, text, 1, TCalsKeyAction::Refuse},
        {Qt::Key_Delete, Qt::NoModifier, text, 5, TCalsKeyAction::Refuse},
        {Qt::Key_Left, Qt::NoModifier, text, 1, TCalsKeyAction::Pass},
        {Qt::Key_Down, Qt::NoModifier, text, 1, TCalsKeyAction::Pass},
        {Qt::Key_Left, Qt::ShiftModifier, text, 1, TCalsKeyAction::Refuse},
        {Qt::Key_Home, Qt::NoModifier, text, 1, TCalsKeyAction::Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalsKeyAction(c.key, c.modifiers, c.text, c.caret), c.action) << c.key << " at " << c.caret;
}

// A shown page whose two change callbacks append to lists, so a test can check both what a box
// holds and what was reported to the wizard. Messages are answered from a queue instead of by a
// user.
class KoujiNamePage : public ::testing::Test {
protected:
    KoujiNamePage() {
        frame.resize(938, 447);
        frame.SetOnKoujiNameChanged([this](QObject*, const QString& name) { names << name; });
        frame.SetOnCompanyNameChanged([this](QObject*, const QString& name) { companies << name; });
        frame.show();
    }

    // The position counts UTF-16 units, with a line break as one, although Text() gives a break as
    // \r\n.
    int Caret() const { return frame.MemoKoujiName->textCursor().position(); }
    void PutCaret(int position) {
        // textCursor() returns a copy, so moving it does nothing until it is set back.
        QTextCursor cursor = frame.MemoKoujiName->textCursor();
        cursor.setPosition(position);
        frame.MemoKoujiName->setTextCursor(cursor);
    }
    // Sends the text as a preedit: it is displayed at the caret but is not yet part of the
    // document.
    void Compose(const QString& text) {
        QInputMethodEvent event(text, {});
        QCoreApplication::sendEvent(frame.MemoKoujiName, &event);
    }
    // The event has an empty preedit and a commit string, which ends a composition and offers its
    // text for insertion in one step.
    void Commit(const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(frame.MemoKoujiName, &event);
    }

    // Declared before the frame, so it is in place before the page is built and goes away after
    // it.
    ScopedDialogAnswers dialogs;
    TKoujiNameFrame frame{nullptr};
    QStringList names, companies;
};

TEST_F(KoujiNamePage, TypingPastTheLimitIsRefusedWithItsMessage) {
    frame.SetKoujiInfo(Repeat("a", 127), "", false);
    // The answer is queued before the key press, because the message comes up while the key is
    // being handled.
    dialogs.MessageAnswers << TModalResult::mrOk;
    PutCaret(127);
    QTest::keyClick(frame.MemoKoujiName, Qt::Key_B);
    EXPECT_EQ(frame.MemoKoujiName->Text(), Repeat("a", 127));
    EXPECT_EQ(Caret(), 127);
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Text, CharsMessage127);
    EXPECT_EQ(names.last(), Repeat("a", 127));
}

// A commit that does not fit is dropped whole, unlike LimitKoujiName, which cuts a text down to
// what fits.
TEST_F(KoujiNamePage, AnInputMethodCommitPastALimitIsRefusedWholeAndTheCaretStays) {
    const QString name = Repeat("漢", 80) + "終"; // 243 bytes
    frame.SetKoujiInfo(name, "", false);
    names.clear();
    PutCaret(40);
    dialogs.MessageAnswers << TModalResult::mrOk << TModalResult::mrOk;
    Compose("こくどうかいりょうこうじ");
    // From 243 bytes there is room for 12, so four of the six characters would fit, yet none is
    // taken. The caret is in the middle, so cutting the result at its end would have eaten the
    // name's own last characters.
    Commit("国道改良工事"); // 261 bytes: nothing of it goes in, nothing of the name goes out
    // The composition has to end although its commit was refused, or its kana would stay on
    // display in the line.
    EXPECT_TRUE(frame.MemoKoujiName->textCursor().block().layout()->preeditAreaText().isEmpty());
    EXPECT_EQ(frame.MemoKoujiName->Text(), name);
    EXPECT_EQ(Caret(), 40);
    PutCaret(int(name.size()));
    Commit("道路工" + Pair); // 256 bytes: the pair would pass 255
    EXPECT_EQ(frame.MemoKoujiName->Text(), name);
    EXPECT_EQ(Caret(), int(name.size()));
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages[0].Text, BytesMessage255);
    EXPECT_EQ(dialogs.Messages[1].Text, BytesMessage255);
    // Refused commits report nothing, as the name did not change.
    EXPECT_TRUE(names.isEmpty());

    Commit("道路"); // 249 bytes: taken
    EXPECT_EQ(frame.MemoKoujiName->Text(), name + "道路");
    EXPECT_EQ(Caret(), int(name.size()) + 2);
    EXPECT_EQ(names, QStringList({name + "道路"}));

    // Now the character limits: the pair would bring the name to only 131 bytes but to 128
    // characters.
    frame.SetKoujiInfo(Repeat("a", 127), Repeat("株", 399), false);
    dialogs.MessageAnswers << TModalResult::mrOk << TModalResult::mrOk;
    PutCaret(3);
    Commit(Pair); // the 128th character
    EXPECT_EQ(frame.MemoKoujiName->Text(), Repeat("a", 127));
    Commit(""); // a preedit's end without a commit changes nothing
    QTextCursor cursor = frame.MemoCompanyName->textCursor();
    cursor.setPosition(10);
    frame.MemoCompanyName->setTextCursor(cursor);
    QInputMethodEvent commit;
    // 399 and 2 make 401 characters. One of the two would fit, but again neither goes in.
    commit.setCommitString("株式");
    QCoreApplication::sendEvent(frame.MemoCompanyName, &commit);
    EXPECT_EQ(frame.MemoCompanyName->Text(), Repeat("株", 399));
    ASSERT_EQ(dialogs.Messages.size(), 4);
    EXPECT_EQ(dialogs.Messages[2].Text, CharsMessage127);
    EXPECT_EQ(dialogs.Messages[3].Text, CharsMessage400);
}

// What is reported can differ from what was entered: the committed tab is gone, and the Return
// key's break arrives as \r\n.
TEST_F(KoujiNamePage, ReportsTheNamesWithoutTabsAndWithWindowsLineBreaks) {
    frame.SetKoujiInfo("", "", false);
    names.clear();
    PutCaret(0);
    QTest::keyClicks(frame.MemoKoujiName, "ab");
    QTest::keyClick(frame.MemoKoujiName, Qt::Key_Return);
    Commit("\t工事");
    EXPECT_EQ(names.last(), "ab\r\n工事");
    frame.MemoCompanyName->SetText(Repeat("株", 400));
    dialogs.MessageAnswers << TModalResult::mrOk;
    QTextCursor cursor = frame.MemoCompanyName->textCursor();
    cursor.movePosition(QTextCursor::End);
    frame.MemoCompanyName->setTextCursor(cursor);
    QTest::keyClick(frame.MemoCompanyName, Qt::Key_X);
    EXPECT_EQ(companies.last(), Repeat("株", 400));
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Text, CharsMessage400);
}

TEST_F(KoujiNamePage, APublicStandardNameOnlyBreaksIntoLinesAndJoinsThem) {
    const QString name = "一般国道改良工事" + Repeat("長", 130); // beyond the limits: not applied
    frame.SetKoujiInfo(name, "", true);
    PutCaret(4);
    QTest::keyClick(frame.MemoKoujiName, Qt::Key_Return);
    EXPECT_EQ(frame.MemoKoujiName->Text(), "一般国道\r\n改良工事" + Repeat("長", 130));
    // The key and the commit are both refused without a message, which the empty message list at
    // the end confirms.
    QTest::keyClick(frame.MemoKoujiName, Qt::Key_A);
    Commit("字");
    // The break takes position 4, so caret 7 stands behind 改良 and caret 5 right behind the break.
    PutCaret(7);
    QTest::keyClick(frame.MemoKoujiName, Qt::Key_Backspace); // after a letter
    EXPECT_EQ(frame.MemoKoujiName->Text(), "一般国道\r\n改良工事" + Repeat("長", 130));
    PutCaret(5);
    QTest::keyClick(frame.MemoKoujiName, Qt::Key_Backspace); // right after the line break
    EXPECT_EQ(frame.MemoKoujiName->Text(), name);
    EXPECT_EQ(names.last(), name);
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

// A disabled box cannot take the focus, so Timer1 keeps running until the box is enabled, then
// gives it the focus and stops.
TEST(KoujiNameFocus, TheNameBoxTakesTheFocusOnceItCan) {
    TKoujiNameFrame frame(nullptr);
    frame.resize(938, 447);
    frame.MemoKoujiName->setEnabled(false);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 30000));
    // The other box holds the focus meanwhile, so the last check shows that the name box really
    // took it over.
    frame.MemoCompanyName->setFocus();
    EXPECT_TRUE(frame.Timer1->isActive());
    frame.MemoKoujiName->setEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&frame] { return !frame.Timer1->isActive(); }, 30000));
    EXPECT_TRUE(frame.MemoKoujiName->hasFocus());
}

} // namespace
