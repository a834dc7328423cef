/*
 * Shows one yes/no message at a time and queues requests with a callback that arrive meanwhile. A
 * click runs CloseWithResult, whose close procedure, CloseConfirmDialog, releases the dialog and
 * schedules the next request, after which the callback receives the answer. The dialog pointer and
 * the queue are plain shared state without a lock, so everything here belongs on the GUI thread.
 */
#include "ui/UnitConfirmDialogForm.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace {

constexpr int DialogWidth = 512;
constexpr int DialogHeight = 212;
constexpr int MessageInset = 12;
constexpr int MessageWidth = 486;
constexpr int MessageHeight = 124;
constexpr int ButtonGap = 12;
constexpr int ButtonTop = 48;

struct TConfirmRequest {
    // Turns null when the owner is destroyed while the request waits.
    QPointer<QWidget> Owner;
    QString Text;
    bool OneButton = false;
    int FontSize = 0;
    TConfirmDialogCallback Callback;
};

QPointer<TConfilmDialogForm> gConfirmDialog;
std::deque<TConfirmRequest> gWaiting;

void ShowNow(TConfirmRequest request) {
    auto* dialog = new TConfilmDialogForm(request.Owner);
    gConfirmDialog = dialog;
    dialog->SetOwnerForm(request.Owner, false);
    dialog->SetOneButton(request.OneButton);
    dialog->SetTitle(request.Text);
    dialog->SetCallback(std::move(request.Callback));
    dialog->SetCloseProc(CloseConfirmDialog);
    if (request.FontSize > 0) {
        QFont font = dialog->LBMessage->font();
        font.setPointSize(request.FontSize);
        dialog->LBMessage->setFont(font);
    }
    dialog->show();
    // Draws at once, so the message is visible even if the caller keeps the event loop busy.
    dialog->repaint();
}

// Shows the next waiting request once no message is up; owners that are gone
// take their requests with them.
void ShowNextWaiting() {
    while (!gConfirmDialog && !gWaiting.empty()) {
        TConfirmRequest request = std::move(gWaiting.front());
        gWaiting.pop_front();
        if (request.Owner)
            ShowNow(std::move(request));
    }
}

// The timer lets the running callback finish first. A message that callback shows itself goes
// ahead of the queue; ShowNextWaiting then finds it up and leaves the queue alone.
void ScheduleNextWaiting() {
    if (!gWaiting.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), ShowNextWaiting);
}

} // namespace

TConfilmDialogForm::TConfilmDialogForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), LBMessage(NewDialogLabel(this, QString(), DefaultFontSize)),
      PBConnect(new TDialogButton(this, PngResource::BtnYes)),
      PBClose(new TDialogButton(this, PngResource::BtnNo)) {
    LBMessage->setAlignment(Qt::AlignCenter);
    LBMessage->setWordWrap(true);
    PBConnect->OnClick = [this] { CloseWithResult(true); };
    PBClose->OnClick = [this] { CloseWithResult(false); };
    LayoutDialog();
}

void TConfilmDialogForm::SetTitle(const QString& Value) {
    FTitle = Value;
    LBMessage->setText(DisplayText(Value));
}

void TConfilmDialogForm::SetOneButton(bool Value) {
    FOneButton = Value;
    LayoutDialog();
}

void TConfilmDialogForm::CloseWithResult(bool ret) {
    if (FClosing)
        return;
    FClosing = true;
    hide();
    RestoreOwnerResize();
    if (FCloseProc)
        FCloseProc();
    else if (FCloseProc2)
        FCloseProc2(this);
    // CloseConfirmDialog only schedules the deletion, so this is still a valid sender.
    if (Fcallback)
        Fcallback(this, ret);
}

void TConfilmDialogForm::LayoutDialog() {
    const int w = width();
    const int h = height();
    LBMessage->setGeometry((w - DialogWidth) / 2 + MessageInset, (h - DialogHeight) / 2 + MessageInset,
                           MessageWidth, MessageHeight);
    PBClose->setVisible(!FOneButton);
    if (FOneButton) {
        PBConnect->move((w - PBConnect->width()) / 2, h / 2 + ButtonTop);
    } else {
        // In a form 1000 wide with buttons 100 wide, no starts at 388 and yes at 512, 24 pixels
        // apart.
        PBClose->move(w / 2 - PBConnect->width() - ButtonGap, h / 2 + ButtonTop);
        PBConnect->move(w / 2 + ButtonGap, h / 2 + ButtonTop);
    }
}

TShowDialogResult ShowConfirmDialog(QWidget* AOwner, const QString& Text, bool OneButton, int FontSize,
                                    TConfirmDialogCallback Callback) {
    // Refused even with a callback, which then never runs.
    if (!AOwner)
        return TShowDialogResult::sdrDropped;
    TConfirmRequest request{AOwner, Text, OneButton, FontSize, std::move(Callback)};
    if (gConfirmDialog) {
        if (!request.Callback)
            return TShowDialogResult::sdrDropped;
        gWaiting.push_back(std::move(request));
        return TShowDialogResult::sdrQueued;
    }
    ShowNow(std::move(request));
    return TShowDialogResult::sdrShown;
}

void CloseConfirmDialog() {
    if (TConfilmDialogForm* dialog = gConfirmDialog)
        dialog->CloseAndRelease();
    // The released dialog lives until the event loop deletes it; left set, the pointer would make
    // a request from the callback wait behind a dialog already answered.
    gConfirmDialog.clear();
    ScheduleNextWaiting();
}

TConfilmDialogForm* ShownConfirmDialog() {
    return gConfirmDialog;
}

void DiscardQueuedConfirmDialogs(QWidget* AOwner) {
    // Requests whose owner is already gone go too; a message that is up stays.
    std::erase_if(gWaiting, [AOwner](const TConfirmRequest& r) { return !r.Owner || r.Owner == AOwner; });
}
