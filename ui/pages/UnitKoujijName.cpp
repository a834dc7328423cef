/*
 * Holds two text boxes to their length limits and reports their changes to the owner. The free
 * functions count and cut text with CR LF breaks, while the memo converts between that form and
 * the single LF its document uses. Typed and pasted text is cut after the change, in the
 * textChanged handlers; input-method commits are tested beforehand through RefuseCommit. In CALS
 * mode the name memo is locked, and CalsKeyAction decides which keys reach it. A timer tries to
 * focus the name memo until it has had the focus once.
 */
#include "ui/pages/UnitKoujijName.h"

#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"

#include "QWCommonPackage/source/StringConvert/UnitStringConvert.h"
#include "platform/SysUtils.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextBlock>

namespace {

bool IsHighSurrogate(QChar c) {
    return c.isHighSurrogate();
}

// The UTF-8 size of the character starting at S[i] and its UTF-16 length.
std::pair<int, int> Utf8Char(const QString& S, qsizetype i) {
    const char16_t unit = S[i].unicode();
    // The bound test comes before S[i + 1] is read, as a high surrogate may be the last unit. A
    // complete pair takes 4 bytes in UTF-8 and 2 units in the string.
    if (IsHighSurrogate(S[i]) && i + 1 < S.size() && S[i + 1].isLowSurrogate())
        return {4, 2};
    if (unit < 0x80)
        return {1, 1};
    if (unit < 0x800)
        return {2, 1};
    return {3, 1}; // the rest of the plane, and a lone surrogate as its replacement
}

bool IsLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

qsizetype Utf8ByteCount(const QString& S) {
    qsizetype bytes = 0;
    // Advances by the units of the character just counted, so the second half of a pair is not
    // counted again. "A工" gives 1 + 3 = 4 bytes.
    for (qsizetype i = 0; i < S.size();) {
        const auto [size, units] = Utf8Char(S, i);
        bytes += size;
        i += units;
    }
    return bytes;
}

QString CutToLimits(const QString& S, qsizetype MaxBytes, qsizetype MaxChars) {
    qsizetype bytes = 0, chars = 0, end = 0;
    while (end < S.size()) {
        const auto [size, units] = Utf8Char(S, end);
        // Tested before anything is added, so the cut falls in front of the first character that
        // does not fit. With MaxBytes 5, "工事" stops after 3 bytes, since 3 + 3 = 6 is over, and
        // one character is kept.
        if (bytes + size > MaxBytes || chars + 1 > MaxChars)
            break;
        bytes += size;
        ++chars;
        end += units;
    }
    // A CR whose LF did not fit would leave half a line break behind.
    if (end > 0 && end < S.size() && S[end - 1] == u'\r' && S[end] == u'\n')
        --end;
    return S.left(end);
}

TLimitedText LimitKoujiName(const QString& S) {
    using namespace KoujiNameLimits;
    TLimitedText result{S, {}, false};
    if (Utf8ByteCount(result.Text) > KoujiNameBytes) {
        // The length in UTF-16 units serves as a character limit that cannot be reached first, so
        // only the bytes decide. 100 kanji of 3 bytes each take 300 bytes and are cut to 85, which
        // is exactly 255.
        result.Text = CutToLimits(result.Text, KoujiNameBytes, result.Text.size());
        result.Message = Format(BytesMessage, {KoujiNameBytes});
        result.Cut = true;
    }
    // Works on the text already cut to its bytes, so the result meets both limits.
    if (CountChars(result.Text) > KoujiNameChars) {
        // A UTF-16 unit needs at most 3 bytes in UTF-8, so four times the length is a byte limit
        // that never cuts.
        result.Text = CutToLimits(result.Text, result.Text.size() * 4, KoujiNameChars);
        if (result.Message.isEmpty())
            result.Message = Format(CharsMessage, {KoujiNameChars});
        result.Cut = true;
    }
    return result;
}

TLimitedText LimitCompanyName(const QString& S) {
    using namespace KoujiNameLimits;
    // Only characters are limited here; the UTF-8 size of a company name is not checked.
    if (CountChars(S) <= CompanyNameChars)
        return {S, {}, false};
    return {CutToLimits(S, S.size() * 4, CompanyNameChars), Format(CharsMessage, {CompanyNameChars}), true};
}

bool IsValidKoujiNameText(const QString& S) {
    // The first character outside the blank ones decides. An empty text has none and is not valid.
    for (const QChar c : S)
        if (c != u' ' && c != QChar(0x3000) && c != u'\t' && !IsLineBreak(c))
            return true;
    return false;
}

QString WithoutTabs(const QString& S) {
    QString result = S;
    result.remove(u'\t');
    return result;
}

// Caret counts in the LF form of the text, where a line break is one character.
TCalsKeyAction CalsKeyAction(int Key, Qt::KeyboardModifiers Modifiers, const QString& Text, int Caret) {
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TCalsKeyAction::Pass;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With Shift an arrow key would select text instead of just moving the caret.
        return Modifiers.testFlag(Qt::ShiftModifier) ? TCalsKeyAction::Refuse : TCalsKeyAction::Pass;
    case Qt::Key_Backspace:
        // Backspace looks at the character before the caret, Delete at the one after it. In
        // "AB\nC" Backspace passes at caret 3 and Delete at caret 2. The range tests come first,
        // so the text is not read outside its ends.
        return Caret > 0 && Caret <= Text.size() && IsLineBreak(Text[Caret - 1]) ? TCalsKeyAction::Pass
                                                                                 : TCalsKeyAction::Refuse;
    case Qt::Key_Delete:
        return Caret >= 0 && Caret < Text.size() && IsLineBreak(Text[Caret]) ? TCalsKeyAction::Pass
                                                                             : TCalsKeyAction::Refuse;
    default:
        // Letters, and shortcuts such as Ctrl+V that arrive as a letter key, end here.
        return TCalsKeyAction::Refuse;
    }
}

TKoujiNameMemo::TKoujiNameMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves to the next field instead of typing a tab. Pasted text can still bring tabs in,
    // which is why Report strips them.
    setTabChangesFocus(true);
}

void TKoujiNameMemo::SetLocked(bool Value) {
    FLocked = Value;
    // The memo is not made read-only, because line breaks must stay editable; input methods and
    // drops are therefore switched off separately.
    setAttribute(Qt::WA_InputMethodEnabled, !Value);
    setAcceptDrops(!Value);
}

QString TKoujiNameMemo::Text() const {
    QString text = toPlainText();
    // Each break grows by one character: "A\nB" becomes four characters long, and the limits are
    // checked on this longer form.
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

void TKoujiNameMemo::SetText(const QString& Value) {
    QString text = Value;
    // Pairs are replaced before lone CRs; the other way round, each CR LF would become two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // This signals textChanged, so the frame's limit and report run for text set by code too. It
    // also clears the undo history.
    setPlainText(text);
}

void TKoujiNameMemo::ReplaceKeepingCaret(const QString& Value) {
    // The cut text is a start of the shown one: removing the rest leaves the
    // caret where the edit put it, or at the new end.
    QString kept = Value;
    // Document positions count a break as one: "AB\r\nCD" has 6 units but ends at position 5.
    // Measuring Value as it came would leave too much text standing.
    kept.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor tail(document());
    tail.setPosition(int(kept.size()));
    tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Signals textChanged again; the callers set FApplying around this call for that reason.
    tail.removeSelectedText();
}

void TKoujiNameMemo::keyPressEvent(QKeyEvent* event) {
    if (!FLocked) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    // The mouse can still select text in a locked memo, and Return would then replace it. The
    // selection is dropped to its start, and the changed cursor must be set back because
    // textCursor() returns a copy.
    if (cursor.hasSelection()) {
        cursor.setPosition(cursor.selectionStart());
        setTextCursor(cursor);
    }
    // Uses toPlainText() and not Text(), since the caret position matches only the LF form. A
    // refused key is accepted so that it does not travel on to the parent widget.
    if (CalsKeyAction(event->key(), event->modifiers(), toPlainText(), cursor.position()) ==
        TCalsKeyAction::Pass)
        QPlainTextEdit::keyPressEvent(event);
    else
        event->accept();
}

void TKoujiNameMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (FLocked) {
        event->accept();
        return;
    }
    // An event with an empty commit string only updates the composition and adds no text to test.
    if (!event->commitString().isEmpty() && RefuseCommit) {
        // A commit is refused whole, as a key past the limit is, rather than
        // cutting off the end of what the user had typed before.
        const QTextCursor cursor = textCursor();
        const QString plain = toPlainText();
        // The commit replaces the selection; without one, start and end are equal and it is
        // inserted at the caret. Breaks are turned into CR LF after joining, so the limit sees the
        // same form as Text().
        QString result =
            plain.left(cursor.selectionStart()) + event->commitString() + plain.mid(cursor.selectionEnd());
        result.replace(u'\n', QStringLiteral("\r\n"));
        if (RefuseCommit(result)) {
            // The composition still ends (or goes on) as the event says.
            QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
            QPlainTextEdit::inputMethodEvent(&withoutCommit);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TKoujiNameMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (OnFocused)
        OnFocused();
}

bool TKoujiNameMemo::canInsertFromMimeData(const QMimeData* source) const {
    // Qt asks this for both pasting and dropping, so a locked memo takes neither.
    return !FLocked && QPlainTextEdit::canInsertFromMimeData(source);
}

namespace {
constexpr int LabelHeight = 36;
constexpr int KoujiMemoHeight = 150;
constexpr int CompanyMemoHeight = 110;
constexpr int Gap = 16;

QLabel* WhiteLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(UiFontPx(22));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(colours);
    return label;
}
} // namespace

TKoujiNameFrame::TKoujiNameFrame(QWidget* parent)
    : QWidget(parent), LabelKoujiName(WhiteLabel(this, KoujiNameTitle)),
      MemoKoujiName(new TKoujiNameMemo(this)), LabelCompanyName(WhiteLabel(this, CompanyNameTitle)),
      MemoCompanyName(new TKoujiNameMemo(this)), Timer1(new QTimer(this)) {
    for (TKoujiNameMemo* memo : {MemoKoujiName, MemoCompanyName})
        memo->setFont(UiFontPx(22));
    connect(MemoKoujiName, &QPlainTextEdit::textChanged, this, [this] { KoujiNameChange(); });
    connect(MemoCompanyName, &QPlainTextEdit::textChanged, this, [this] { CompanyNameChange(); });
    MemoKoujiName->RefuseCommit = [this](const QString& text) {
        return RefuseOverLimit(LimitKoujiName(text));
    };
    MemoCompanyName->RefuseCommit = [this](const QString& text) {
        return RefuseOverLimit(LimitCompanyName(text));
    };
    MemoKoujiName->OnFocused = [this] {
        flgFocused = true;
        Timer1->stop();
    };
    // The page may still be hidden or disabled when built, so the focus is tried again every 200
    // ms.
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });
    Timer1->start();
}

void TKoujiNameFrame::SetKoujiInfo(const QString& AKoujiName, const QString& ACompanyName, bool AIsCalsMode) {
    // The mode is set before the texts, because SetText runs KoujiNameChange at once. In CALS mode
    // the given name is thus left uncut; otherwise an over-long one is cut with a message.
    FIsCalsMode = AIsCalsMode;
    MemoKoujiName->SetLocked(AIsCalsMode);
    MemoKoujiName->SetText(AKoujiName);
    MemoCompanyName->SetText(ACompanyName);
}

void TKoujiNameFrame::KoujiNameChange() {
    if (FApplying)
        return;
    if (!FIsCalsMode) {
        const TLimitedText limited = LimitKoujiName(MemoKoujiName->Text());
        if (limited.Cut) {
            // Removing the tail calls this method again from inside; the flag makes that inner
            // call return, so the change is reported once, below, with the cut text.
            FApplying = true;
            MemoKoujiName->ReplaceKeepingCaret(limited.Text);
            FApplying = false;
            ShowLimitMessage(limited.Message);
        }
    }
    Report(MemoKoujiName, FReportedKoujiName, FKoujiNameChangeEvent);
}

void TKoujiNameFrame::CompanyNameChange() {
    if (FApplying)
        return;
    // The company name is limited in CALS mode as well, as its memo is never locked here.
    const TLimitedText limited = LimitCompanyName(MemoCompanyName->Text());
    if (limited.Cut) {
        FApplying = true;
        MemoCompanyName->ReplaceKeepingCaret(limited.Text);
        FApplying = false;
        ShowLimitMessage(limited.Message);
    }
    Report(MemoCompanyName, FReportedCompanyName, FCompanyNameChangeEvent);
}

void TKoujiNameFrame::Report(TKoujiNameMemo* memo, QString& reported, const TKoujiNameChangeEvent& event) {
    // The memo also signals compositions and refused commits, which leave its text as it was.
    const QString text = memo->Text();
    if (text == reported)
        return;
    // Stored before the handler runs, so a change the handler itself makes is compared with the
    // newest text. The stored text keeps its tabs; only the reported copy loses them.
    reported = text;
    if (event)
        event(this, WithoutTabs(text));
}

bool TKoujiNameFrame::RefuseOverLimit(const TLimitedText& limited) {
    if (limited.Cut)
        ShowLimitMessage(limited.Message);
    return limited.Cut;
}

void TKoujiNameFrame::ShowLimitMessage(const QString& Text) {
    ShowMessageInfo(window(), Text);
}

void TKoujiNameFrame::TimerTick() {
    if (flgFocused) {
        Timer1->stop();
        return;
    }
    if (MemoKoujiName->isVisible() && MemoKoujiName->isEnabled())
        MemoKoujiName->setFocus();
}

void TKoujiNameFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The parts are stacked from the top and take 36 + 150 + 16 + 36 + 110 = 348 pixels, whatever
    // the frame's height.
    int top = 0;
    LabelKoujiName->setGeometry(0, top, width(), LabelHeight);
    top += LabelHeight;
    MemoKoujiName->setGeometry(0, top, width(), KoujiMemoHeight);
    top += KoujiMemoHeight + Gap;
    LabelCompanyName->setGeometry(0, top, width(), LabelHeight);
    top += LabelHeight;
    MemoCompanyName->setGeometry(0, top, width(), CompanyMemoHeight);
}
