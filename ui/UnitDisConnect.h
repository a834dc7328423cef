#pragma once
// The dialog that tells that the tablet is not connected, with a link to the
// USB help page and a retry button.

#include "ui/UnitCustomBackForm.h"

#include <QLabel>
#include <functional>

enum class TConfirmDisConnectResult { cdcRetry, cdcClose };
using TConfirmDisConnectCallback = std::function<void(QObject* Sender, TConfirmDisConnectResult cdcResult)>;

class TDisConnectForm : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr int MessageFontSize = 16; // points

    explicit TDisConnectForm(QWidget* AOwner);

    QString Title() const { return FTitle; }
    void SetTitle(const QString& Value);
    TConfirmDisConnectCallback Callback() const { return Fcallback; }
    void SetCallback(TConfirmDisConnectCallback Value) { Fcallback = std::move(Value); }

    QLabel* LBMessage;
    QLabel* LBFaq;
    TLinkLabel* LBLink;
    TDialogButton* PBConnect; // retry
    TDialogButton* PBClose;   // hidden: the window's own close box ends the program

protected:
    void LayoutDialog() override;

private:
    void CloseWith(TConfirmDisConnectResult Result);

    QString FTitle;
    TConfirmDisConnectCallback Fcallback;
    bool FClosing = false;
};

// Shows the dialog over AOwner unless one is up already (false then: the
// dialog that is up answers instead).
bool ShowDisConnectForm(QWidget* AOwner, TConfirmDisConnectCallback Callback);
void CloseDisConnectForm();
TDisConnectForm* ShownDisConnectForm();
