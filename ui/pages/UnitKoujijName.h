#pragma once
// The page on which the user types the kouji name and the company name within
// the limits the tablet accepts. For a public-standard kouji the name comes
// from the album program: only its line breaks may be changed.

#include "kokuban/UnitMaxCountChecker.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace KoujiNameLimits {
inline constexpr int KoujiNameBytes = 255; // in UTF-8
inline constexpr int KoujiNameChars = 127;
inline constexpr int CompanyNameChars = 400;
inline const QString BytesMessage =
    QStringLiteral("入力できる文字数を超えています。\r\n%dバイト以内で入力してください。");
inline const QString CharsMessage =
    QStringLiteral("入力できる文字数を超えています。\r\n%d文字以内で入力してください。");
} // namespace KoujiNameLimits

// A memo's text after a limit: the text, cut when it was over, and the
// message to show (empty when none).
struct TLimitedText {
    QString Text;
    QString Message;
    bool Cut = false;
};

// The UTF-8 size of a text.
qsizetype Utf8ByteCount(const QString& S);
// The longest start of S, in whole characters (a surrogate pair is one), that
// takes at most MaxBytes in UTF-8 and holds at most MaxChars characters. A
// line break (CR LF) is never cut in half.
QString CutToLimits(const QString& S, qsizetype MaxBytes, qsizetype MaxChars);
// The kouji-name rules: at most 255 UTF-8 bytes, then at most 127 characters;
// the byte message wins when both cut.
TLimitedText LimitKoujiName(const QString& S);
// The company name: at most 400 characters.
TLimitedText LimitCompanyName(const QString& S);
// Whether a name holds something other than half- and full-width spaces,
// tabs and line breaks.
bool IsValidKoujiNameText(const QString& S);
QString WithoutTabs(const QString& S);

// What a key does in the name of a public-standard kouji, where only line
// breaks may be added or removed. Text is the memo's text, Caret the caret
// after any selection was collapsed.
enum class TCalsKeyAction { Pass, Refuse };
TCalsKeyAction CalsKeyAction(int Key, Qt::KeyboardModifiers Modifiers, const QString& Text, int Caret);

// A memo of the page: no context menu; with Locked only line breaks change.
class TKoujiNameMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TKoujiNameMemo(QWidget* parent);

    bool Locked() const { return FLocked; }
    void SetLocked(bool Value);
    // The text with CR LF line breaks, as the tablet stores the name.
    QString Text() const;
    void SetText(const QString& Value);
    // Puts the cut text in and keeps the caret where it was (at most at the end).
    void ReplaceKeepingCaret(const QString& Value);

    std::function<void()> OnFocused;
    // Asked with the text an input-method commit would leave; true refuses
    // the commit whole (the caret stays where it was).
    std::function<bool(const QString& Text)> RefuseCommit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    bool FLocked = false;
};

class TKoujiNameFrame : public QWidget {
    Q_OBJECT
public:
    using TKoujiNameChangeEvent = std::function<void(QObject* Sender, const QString& AKoujiName)>;
    static inline const QString KoujiNameTitle = QStringLiteral("工事名");
    static inline const QString CompanyNameTitle = QStringLiteral("施工者名");

    explicit TKoujiNameFrame(QWidget* parent);

    void SetKoujiInfo(const QString& AKoujiName, const QString& ACompanyName, bool AIsCalsMode);
    bool IsValidKoujiName(const QString& AKoujiName) const { return IsValidKoujiNameText(AKoujiName); }
    bool IsCalsMode() const { return FIsCalsMode; }

    void SetOnKoujiNameChanged(TKoujiNameChangeEvent Value) { FKoujiNameChangeEvent = std::move(Value); }
    void SetOnCompanyNameChanged(TKoujiNameChangeEvent Value) { FCompanyNameChangeEvent = std::move(Value); }

    QLabel* LabelKoujiName;
    TKoujiNameMemo* MemoKoujiName;
    QLabel* LabelCompanyName;
    TKoujiNameMemo* MemoCompanyName;
    QTimer* Timer1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void KoujiNameChange();
    void CompanyNameChange();
    void Report(TKoujiNameMemo* memo, QString& reported, const TKoujiNameChangeEvent& event);
    void ShowLimitMessage(const QString& Text);
    // Whether the limit would cut the text; shows the limit's message when it would.
    bool RefuseOverLimit(const TLimitedText& limited);
    void TimerTick();

    TKoujiNameChangeEvent FKoujiNameChangeEvent;
    TKoujiNameChangeEvent FCompanyNameChangeEvent;
    bool flgFocused = false;
    bool FIsCalsMode = false;
    QString FReportedKoujiName;
    QString FReportedCompanyName;
    bool FApplying = false; // a cut is being put in: its own change is not handled again
};
