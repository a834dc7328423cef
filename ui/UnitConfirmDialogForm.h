#pragma once
// The general message box: a message with yes and no (or only yes) over the
// owner window, one at a time, answering through a callback.

#include "ui/UnitCustomBackForm.h"

#include <QLabel>
#include <functional>

using TConfirmDialogCallback = std::function<void(QObject* Sender, bool ret)>;
using TCloseDialogProc = std::function<void()>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

class TConfilmDialogForm : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr int DefaultFontSize = 16; // points

    explicit TConfilmDialogForm(QWidget* AOwner);

    QString Title() const { return FTitle; }
    void SetTitle(const QString& Value);
    bool OneButton() const { return FOneButton; }
    void SetOneButton(bool Value);
    TConfirmDialogCallback Callback() const { return Fcallback; }
    void SetCallback(TConfirmDialogCallback Value) { Fcallback = std::move(Value); }
    TCloseDialogProc CloseProc() const { return FCloseProc; }
    void SetCloseProc(TCloseDialogProc Value) { FCloseProc = std::move(Value); }
    TNotifyEvent CloseProc2() const { return FCloseProc2; }
    void SetCloseProc2(TNotifyEvent Value) { FCloseProc2 = std::move(Value); }

    // Hides the dialog, gives the owner its resize rule back, runs the close
    // procedure (else the second one), then the callback with ret. The close
    // procedures release the dialog, so the callback may show the next one.
    virtual void CloseWithResult(bool ret);

    QLabel* LBMessage;
    TDialogButton* PBConnect; // yes
    TDialogButton* PBClose;   // no

protected:
    void LayoutDialog() override;

private:
    QString FTitle;
    TConfirmDialogCallback Fcallback;
    TCloseDialogProc FCloseProc;
    TNotifyEvent FCloseProc2;
    bool FOneButton = false;
    bool FClosing = false;
};

// What became of a show request.
enum class TShowDialogResult {
    sdrShown,   // the dialog is up
    sdrQueued,  // one of its kind is up: it shows once that one and those before it are answered
    sdrDropped, // one of its kind is up and it has no callback to continue: it is not shown
};

// Shows the message over AOwner (blurred background) with one or two buttons;
// FontSize above 0 replaces the 16-point message font. While a message is up,
// a request with a callback waits its turn (its flow goes on only in the
// callback); one without is dropped.
TShowDialogResult ShowConfirmDialog(QWidget* AOwner, const QString& Text, bool OneButton, int FontSize,
                                    TConfirmDialogCallback Callback);
// Releases the message that is up (no callback runs); a waiting one shows next.
void CloseConfirmDialog();
// The message that is up, or none.
TConfilmDialogForm* ShownConfirmDialog();
// Forgets the waiting requests of an owner that closes.
void DiscardQueuedConfirmDialogs(QWidget* AOwner);
