/*
 * Builds the skinned window with its five painted buttons and decides when clicks, closes, workers
 * and boot commands may take effect. Clicks pass through RunButtonAction, which holds the button
 * mark while the form's action runs. RunWorker enters a worker in FWorkers, and while that list
 * has entries an application-wide filter swallows input to the form. WorkerEnded undoes this and,
 * for a transfer, frees the job mark; that in turn may finish a close that closeEvent put off, or
 * replay a waiting boot command. FormCreate has to load the skin before the controls are laid out,
 * because the button boxes take their sizes from the bitmaps.
 */
#include "ui/UnitBaseForm.h"

#include "ui/UnitOptionFrame.h"
#include "ui/UnitProgressForm2.h"
#include "ui/UnitScrollBarColors.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitSupportInfoForm2.h"

#include "Log/UnitCorvelLogFile.h"
#include "foundation/UnitBootUtils.h"
#include "platform/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QPainter>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace {

const QString OptionTitle = QStringLiteral("設定");
const QString VersionPrefix = QStringLiteral("Version ");
// CommandReceived fills the %s with the text of the boot command it refuses.
const QString CommandBusyText = QStringLiteral(
    "Tarvisolコネクトがデータ転送中のため\r\n%sができません。\r\n転送が終わってから、再度お試しください。");
const QString LogCategory = QStringLiteral("TBaseForm");
constexpr int ButtonSide = 35;
// Height of the strip along the lower edge in which LayoutControls centres Back, Next and
// option-Next vertically.
constexpr int BottomBand = 90;
constexpr int OptionGap = 20;
constexpr int TitleLeft = 35;
constexpr int TitleTop = 78;
constexpr int TitleHeight = 36;
constexpr int TitleGap = 16;
constexpr int FooterTop = 50;
constexpr int FooterFontPixels = 11;
constexpr int VersionFontPixels = 12;
constexpr int VersionTop = 24;
constexpr int VersionWidth = 300;
constexpr int SepaTop = 55;
constexpr int SepaLeftX = 2;
constexpr int SepaRightGap = 22;
// The nine pieces of the skin: the columns and bands that keep their size.
constexpr int SkinLeft = 63;
constexpr int SkinRight = 65;
constexpr int SkinTop = 159;
constexpr int SkinBottom = 129;
// The centre piece ends one pixel inside the right column and bottom band.
constexpr int SkinCentreRight = 64;
constexpr int SkinCentreBottom = 128;
const QColor FooterColor(0x80, 0x80, 0x80);

// Plain text format keeps characters such as < from being read as markup. The colour goes into the
// label's own palette, so it does not follow the form's white WindowText.
QLabel* PlainLabel(QWidget* parent, int pixels, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(UiFontPx(pixels));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Copies source (left, top, right, bottom) of image onto target (left, top,
// right, bottom), stretched; pieces without area are left out.
void DrawPiece(QPainter& painter, const QImage& image, int sl, int st, int sr, int sb, int tl, int tt, int tr,
               int tb) {
    if (sr <= sl || sb <= st || tr <= tl || tb <= tt)
        return;
    // Right and bottom are exclusive here, while QRect takes a width and a height. Left 0 with
    // right 63 therefore covers the columns 0 to 62.
    painter.drawImage(QRect(tl, tt, tr - tl, tb - tt), image, QRect(sl, st, sr - sl, sb - st));
}

// The events by which a person acts on a widget.
bool IsInput(QEvent::Type AType) {
    // Paint, resize, timer and close events fall to the default, so a locked form still redraws
    // and its close button still reaches closeEvent.
    switch (AType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

const QString TBaseForm::CloseAfterTransferText =
    QStringLiteral("Tarvisolコネクトがデータ転送中です。\r\n転送が終わるとウィンドウを閉じます。");

// Drops what a person does to the form and its page while a worker runs. The
// dialogs laid over the form (a message, the close notice) still answer.
class TBaseForm::TInputLock : public QObject {
public:
    // The filter sits on the application, so it sees the events of every child widget, including
    // children created after the lock was taken.
    explicit TInputLock(TBaseForm* AForm) : FForm(AForm) { qApp->installEventFilter(this); }
    ~TInputLock() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        // Objects that are no widgets, such as the native window, are passed over; the event is
        // judged when it is delivered to a widget.
        if (!IsInput(AEvent->type()) || !AWatched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(AWatched);
        // isAncestorOf stops at window borders, so a separate top-level window is left alone even
        // when this form is its parent.
        if (widget != FForm && !FForm->isAncestorOf(widget))
            return false;
        // Climbs from the widget towards the form. If a TCustomBackForm lies on the way, the
        // widget belongs to an overlay and keeps its input. The form itself ends the climb and is
        // not tested.
        for (QWidget* w = widget; w && w != FForm; w = w->parentWidget())
            if (qobject_cast<TCustomBackForm*>(w))
                return false;
        return true;
    }

private:
    // A bare pointer is enough because the form owns the lock through FInputLock and so outlives
    // it.
    TBaseForm* FForm;
};

// The text is shortened anew at each paint for the current width, while text() keeps the full
// string. Title() therefore returns the whole title even when an ellipsis is shown.
void TEllipsisLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

TBaseForm::TBaseForm(QWidget* parent)
    : QWidget(parent), PBBack(new TPaintBox(this)), PBNext(new TPaintBox(this)),
      PBOption(new TPaintBox(this)), PBHelp(new TPaintBox(this)), PBOptionNext(new TPaintBox(this)),
      LabelTitle(new TEllipsisLabel(this)), LabelPadVersion(PlainLabel(this, VersionFontPixels, Qt::white)),
      LabelFooter(PlainLabel(this, FooterFontPixels, FooterColor)) {
    setMinimumSize(MinimumClientSize);
    resize(DesignClientSize);
    setFont(UiFontPx(FontPixels));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, BgrColor(BackgroundColor));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // The pages' scroll bars would take over the white text for their arrows.
    TScrollBarColors::Install();

    LabelTitle->setFont(UiFontPx(FontPixels));
    // The width stays 0 until LayoutTitle works it out. Left edge, top and height count from here
    // on: the layout methods read them back from the label, and Help and Option take their y from
    // it.
    LabelTitle->setGeometry(TitleLeft, TitleTop, 0, TitleHeight);
    SetTitleColor(Qt::white);
    LabelPadVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelPadVersion->hide();
    LabelFooter->setAlignment(Qt::AlignCenter);

    // States is a reference to the form's own member, so the box changes the same set that the
    // OnPaint handlers below read.
    struct TButton {
        TPaintBox* Box;
        TBtnStates& States;
        QString Step;
        std::function<void()> Action;
    };
    // The actions call the virtual click methods when the click happens, so they reach the derived
    // form's overrides although they are bound in the base constructor.
    const TButton buttons[] = {
        {PBBack, FBackStates, QStringLiteral("BackClicked"), [this] { BackClicked(PBBack); }},
        {PBNext, FNextStates, QStringLiteral("NextClicked"), [this] { NextClicked(PBNext); }},
        {PBOption, FOptionStates, QStringLiteral("OptionClicked"), [this] { OptionClicked(); }},
        {PBHelp, FHelpStates, QStringLiteral("HelpClicked"), [this] { HelpClicked(); }},
        {PBOptionNext, FOptionNextStates, QStringLiteral("LeaveOptionMode"),
         [this] { LeaveOptionMode(true); }},
    };
    for (const TButton& button : buttons) {
        button.Box->setCursor(Qt::PointingHandCursor);
        BindButtonStates(button.Box, button.States);
        // Step and action are copied into the handler, as the table they come from is gone when
        // the constructor returns.
        button.Box->OnClick = [this, step = button.Step, action = button.Action] {
            RunButtonAction(step, action);
        };
    }
    // A disabled Back button paints nothing, so the skin shows through; a disabled Next has a
    // picture of its own instead.
    PBBack->OnPaint = [this](QPainter& p) {
        if (PBBack->isEnabled())
            DrawButton(p, FBackBmp, FBackStates);
    };
    PBOptionNext->OnPaint = [this](QPainter& p) {
        if (PBOptionNext->isEnabled())
            DrawButton(p, FOptionNextBmp, FOptionNextStates);
    };
    PBOption->OnPaint = [this](QPainter& p) { DrawButton(p, FOptionBmp, FOptionStates); };
    PBHelp->OnPaint = [this](QPainter& p) { DrawButton(p, FHelpBmp, FHelpStates); };
    PBNext->OnPaint = [this](QPainter& p) {
        if (PBNext->isEnabled())
            DrawButton(p, FNextNBmp, FNextStates);
        else
            p.drawImage(0, 0, FNextDBmp);
    };
}

TBaseForm::~TBaseForm() {
    // The workers hear of the form's end through their owner; only the lock goes here.
    FWorkers.clear();
    // Takes the filter off the application, which would otherwise go on calling it with a pointer
    // to this form.
    FInputLock.reset();
}

// Runs its steps once. The flag is set before them, so a showEvent that arrives in between does
// not start them again.
void TBaseForm::FormCreate() {
    if (FCreated)
        return;
    FCreated = true;
    SetAcceptResize(true);
    setWindowTitle(QApplication::applicationDisplayName());
    // Has to come before the layout steps: the bitmaps give the boxes their sizes, and
    // LayoutControls computes positions from those. The footer text is also set first, because its
    // width decides where it is centred.
    LoadSkin();
    LabelFooter->setText(LegalLineText(QDate::currentDate().year()));
    SetNeedOptionBtn(false);
    PBOptionNext->hide();
    LayoutControls();
}

void TBaseForm::showEvent(QShowEvent* event) {
    // A form whose constructor forgot the creation steps still gets them.
    if (!FCreated)
        FormCreate();
    QWidget::showEvent(event);
}

bool TBaseForm::NeedOptionBtn() const {
    // isVisibleTo tells whether the button would show once the form does. Plain isVisible would be
    // false for as long as the form itself is hidden.
    return PBOption->isVisibleTo(this);
}

void TBaseForm::SetNeedOptionBtn(bool Value) {
    PBOption->setVisible(Value);
    LayoutControls();
}

bool TBaseForm::BtnNextEnabled() const {
    return PBNext->isEnabled();
}

void TBaseForm::SetBtnNextEnabled(bool Value) {
    PBNext->setEnabled(Value);
    PBNext->update();
}

bool TBaseForm::BtnBackEnabled() const {
    return PBBack->isEnabled();
}

void TBaseForm::SetBtnBackEnabled(bool Value) {
    PBBack->setEnabled(Value);
    PBBack->update();
}

QString TBaseForm::Title() const {
    return LabelTitle->text();
}

void TBaseForm::SetTitle(const QString& Value) {
    // The settings page keeps its title; the form's own comes back when it closes.
    if (FOptionFrame) {
        // While the settings page is open the new title is stored, and LeaveOptionMode shows it
        // later. The last title set during that time wins.
        FOptionPreTitle = Value;
        return;
    }
    LabelTitle->setText(Value);
    // A new title starts white again, so a caller that wants another colour sets it after the
    // title.
    SetTitleColor(Qt::white);
}

void TBaseForm::SetAlertTitle(const QString& Value) {
    SetTitle(Value);
}

QColor TBaseForm::TitleColor() const {
    return LabelTitle->palette().color(QPalette::WindowText);
}

void TBaseForm::SetTitleColor(const QColor& Value) {
    QPalette palette = LabelTitle->palette();
    palette.setColor(QPalette::WindowText, Value);
    LabelTitle->setPalette(palette);
    LabelTitle->update();
}

void TBaseForm::SetNeedSepalate(bool Value) {
    FNeedSepa = Value;
    update();
}

// Takes effect at once under an open progress overlay too, as the resize lock depends on both
// conditions.
void TBaseForm::SetAcceptResize(bool Value) {
    FAccesptResize = Value;
    UpdateProgressResizeLock();
}

bool TBaseForm::TryLockButtons() {
    return FSemaphore.tryAcquire();
}

void TBaseForm::UnlockButtons() {
    // Releasing a free mark would raise the count to 2 and let two button actions run at the same
    // time. The test makes a surplus unlock do nothing.
    if (FSemaphore.available() == 0)
        FSemaphore.release();
}

bool TBaseForm::TryLockJob() {
    return FJobSemaphore.tryAcquire();
}

void TBaseForm::UnlockJob() {
    // A surplus call ends here, so it cannot set off the put-off close a second time.
    if (FJobSemaphore.available() != 0)
        return;
    FJobSemaphore.release();
    if (!FCloseDeferred)
        return;
    // The transfer's end is shown without the notice over it; whether the
    // window closes is decided once the form has taken in that end.
    if (TConfilmDialogForm* notice = FCloseNotice) {
        // The pointer is cleared first, so CloseNoticeGone finds nothing left to close if closing
        // the notice calls it.
        FCloseNotice.clear();
        notice->CloseAndRelease();
    }
    // The zero timer fires after the current handler has returned to the event loop. A
    // MarkTransferSucceeded made by the form's termination handler, which runs after WorkerEnded,
    // is thus still counted. With the form as context, the call is dropped if the form is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { FinishDeferredClose(); });
}

// CommandReceived takes the job mark itself before it closes the form. Without the second
// condition closeEvent would take that mark for a transfer and put off the very close the command
// asked for.
bool TBaseForm::TransferRunning() const {
    return FJobSemaphore.available() == 0 && !FClosingForCommand;
}

bool TBaseForm::WorkerBusy(const TThread* AWorker) const {
    return AWorker && std::any_of(FWorkers.begin(), FWorkers.end(),
                                  [AWorker](const TRunningWorker& w) { return w.Worker == AWorker; });
}

// The worker is entered and the input lock set before the thread starts, so no click can slip in
// between. For a transfer the caller must already hold the job mark; StartWorker sees to that.
void TBaseForm::RunWorker(TThread* AWorker, TWorkerStart AStart) {
    FWorkers.push_back({AWorker, AStart});
    if (AStart.Transfer)
        FTransferWell = false;
    UpdateInputLock();
    // Such a worker reports its end twice, here and on termination. Whichever comes first counts,
    // as WorkerEnded ignores a worker that is no longer listed.
    if (AStart.End == TWorkerEnd::weLastReport)
        AWorker->SetOnReportsEnded([this](TThread* sender) { WorkerEnded(sender); });
    // The end is taken in before the form's own handler runs, so that handler
    // finds the form unlocked and the mark free.
    const TThread::TNotifyEvent handler = AWorker->OnTerminate();
    // Wraps the handler the worker already had, so a handler set on the worker after this point
    // would replace the wrapper and its call to WorkerEnded.
    AWorker->SetOnTerminate([this, handler](TThread* sender) {
        WorkerEnded(sender);
        if (handler)
            handler(sender);
    });
    AWorker->SetFreeOnTerminate(true);
    try {
        AWorker->start();
    } catch (...) {
        // Undoes the entry, the input lock and the job mark before the worker is let go. The list
        // holds guarded pointers, so a worker already destroyed could no longer be found in it.
        WorkerEnded(AWorker);
        AWorker->Abandon();
        throw;
    }
}

// Reached from the last report, the termination handler, a failed start and LetWorkerGo. The first
// call for a worker does the work and later ones return at the search.
void TBaseForm::WorkerEnded(TThread* AWorker) {
    const auto it = std::find_if(FWorkers.begin(), FWorkers.end(),
                                 [AWorker](const TRunningWorker& w) { return w.Worker == AWorker; });
    if (it == FWorkers.end())
        return;
    // Read before the erase, which invalidates the iterator.
    const bool transfer = it->Start.Transfer;
    FWorkers.erase(it);
    UpdateInputLock();
    if (transfer)
        UnlockJob();
    // A boot command that waited for the worker is looked at again.
    if (FCommandWaiting && !WorkLocked()) {
        // The flag is cleared before the call is queued, so one waiting command is replayed once.
        // With two workers running, the end of the first leaves it waiting, since WorkLocked is
        // still true.
        FCommandWaiting = false;
        QTimer::singleShot(0, this, [this] { CommandReceived(); });
    }
}

void TBaseForm::UpdateInputLock() {
    // Workers that went away without an end (their form let them go) hold nothing.
    std::erase_if(FWorkers, [](const TRunningWorker& w) { return w.Worker.isNull(); });
    // One lock serves any number of workers: a second worker finds it in place, and it goes when
    // the list is empty.
    if (WorkLocked() && !FInputLock)
        FInputLock = std::make_unique<TInputLock>(this);
    else if (!WorkLocked())
        FInputLock.reset();
}

// Further close attempts during the same transfer set the flag again but do not stack up notices.
void TBaseForm::DeferClose() {
    FCloseDeferred = true;
    AddLog(LogCategory, QStringLiteral("close put off until the transfer has ended"));
    if (FCloseNotice)
        return;
    auto* notice = new TConfilmDialogForm(this);
    FCloseNotice = notice;
    notice->SetOwnerForm(this, false);
    notice->SetOneButton(true);
    notice->SetTitle(CloseAfterTransferText);
    notice->SetCloseProc2([this](QObject*) { CloseNoticeGone(); });
    notice->show();
    notice->raise();
    notice->repaint();
}

// Dismissing the notice takes away the message alone. FCloseDeferred stays set, so the window
// still closes after a successful transfer.
void TBaseForm::CloseNoticeGone() {
    if (TConfilmDialogForm* notice = FCloseNotice) {
        FCloseNotice.clear();
        notice->CloseAndRelease();
    }
}

// If another transfer has begun meanwhile, the flag is kept and that transfer's UnlockJob queues
// this check again.
void TBaseForm::FinishDeferredClose() {
    // A transfer that goes on in another worker (the ledger's box creation) is waited for.
    if (!FCloseDeferred || TransferRunning())
        return;
    FCloseDeferred = false;
    if (TransferSucceeded()) {
        AddLog(LogCategory, QStringLiteral("the transfer has ended: the window closes"));
        close();
    } else {
        AddLog(LogCategory, QStringLiteral("the transfer did not succeed: the window stays"));
    }
}

void TBaseForm::RunButtonAction(const QString& Step, const std::function<void()>& Action) {
    // Until a worker's end its form takes no click.
    if (WorkLocked())
        return;
    if (!TryLockButtons())
        return;
    // The action may end with this form closed and released.
    QPointer<TBaseForm> self(this);
    // Gives the mark back on each way out, also when something other than a std::exception passes
    // through. As it runs when the function ends, the mark is still held during the call that
    // shows the error.
    const auto unlock = qScopeGuard([&] {
        if (self)
            UnlockButtons();
    });
    try {
        Action();
    } catch (const std::exception& e) {
        AddErrorLog(Step, e);
        if (self)
            ShowConfirmDialog(this, ExceptionMessage(e), true, 0, {});
    }
}

void TBaseForm::ShowProgressScreen(const QString& ATitle) {
    TSuppotInfoForm2::CloseSupportInfo();
    if (FProgress)
        return;
    FProgress = new TProgressForm2(this);
    FProgress->SetOwnerForm(this);
    FProgress->SetTitle(ATitle);
    FProgress->show();
    // The close notice stays in front of the overlay.
    if (FCloseNotice)
        FCloseNotice->raise();
    // Must follow the assignment of FProgress, which decides whether resizing is refused. The
    // repaint after it draws at once, without waiting for the caller to return to the event loop.
    UpdateProgressResizeLock();
    repaint();
}

void TBaseForm::SetProgressTitle(const QString& ATitle) {
    if (!FProgress)
        return;
    FProgress->SetTitle(ATitle);
    repaint();
}

void TBaseForm::SetProgressPercent(int AValue) {
    if (!FProgress)
        return;
    FProgress->SetProgress(AValue);
    FProgress->repaint();
    repaint();
}

void TBaseForm::SetProgressPercentAndTitle(int AValue, const QString& ATitle) {
    if (!FProgress)
        return;
    FProgress->SetProgress(AValue);
    FProgress->SetTitle(ATitle);
    FProgress->repaint();
    repaint();
}

void TBaseForm::HideProgressScreen() {
    // The overlay disappears at once but is destroyed later from the event loop, so this may be
    // called from inside one of its own handlers.
    if (TProgressForm2* progress = FProgress) {
        progress->hide();
        progress->deleteLater();
    }
    // Cleared without waiting for the deletion, so that the next ShowProgressScreen makes a new
    // overlay and the resize lock below is released.
    FProgress.clear();
    UpdateProgressResizeLock();
    repaint();
}

// Keeps the lock in step with its condition: held while the form accepts resizing and an overlay
// is up, and let go when either ends. Calling it again without a change does nothing.
void TBaseForm::UpdateProgressResizeLock() {
    const bool refuse = FAccesptResize && FProgress;
    if (refuse && !FProgressResizeLock) {
        FProgressResizeLock = std::make_unique<TResizeLock>(this);
    } else if (!refuse && FProgressResizeLock) {
        FProgressResizeLock->Release();
        FProgressResizeLock.reset();
    }
}

void TBaseForm::SetVersionText(const QString& Text) {
    FVersion = Text;
    LabelPadVersion->setText(VersionPrefix + Text);
    LabelPadVersion->setVisible(!Text.isEmpty());
}

// While one dialog is open a further request is dropped together with its callback, which is then
// not called.
void TBaseForm::ShowCommandDialog(const QString& Text, bool OneButton, TConfirmDialogCallback Callback) {
    if (FCmdReceivedForm)
        return;
    auto* dialog = new TConfilmDialogForm(this);
    FCmdReceivedForm = dialog;
    dialog->SetOwnerForm(this, false);
    dialog->SetOneButton(OneButton);
    dialog->SetTitle(Text);
    dialog->SetCallback(std::move(Callback));
    dialog->SetCloseProc2([this](QObject*) { CloseCommandDialog(); });
    dialog->show();
    dialog->repaint();
}

void TBaseForm::CloseCommandDialog() {
    if (TConfilmDialogForm* dialog = FCmdReceivedForm)
        dialog->CloseAndRelease();
    FCmdReceivedForm.clear();
}

void TBaseForm::BringCommandDialogToFront() {
    if (FCmdReceivedForm)
        FCmdReceivedForm->raise();
}

void TBaseForm::CommandReceived() {
    if (!TBootUtils::CommandPending())
        return;
    // TryLockJob comes last because it changes state: the mark is taken only if neither a transfer
    // nor another worker stands in the way.
    if (!TransferRunning() && !WorkLocked() && TryLockJob()) {
        // No transfer runs: this form gives way and the main window takes the
        // command. The job mark stays taken, as the form is going away.
        FClosingForCommand = true;
        // close() returns false when closeEvent ignored the event, for example because an override
        // of FormCloseQuery refused.
        if (close())
            return;
        // The form stays: the mark goes back and the command waits for the
        // main window, which looks for it once this form has closed.
        FClosingForCommand = false;
        UnlockJob();
        return;
    }
    // The command is not cleared on this path, so CommandPending still finds it when WorkerEnded
    // queues this method again.
    if (!TransferRunning()) {
        // Another worker runs: the command waits for its end.
        FCommandWaiting = true;
        return;
    }
    ShowCommandDialog(Format(CommandBusyText, {TBootUtils::GetCommandModeText()}), true, {});
    // The refused command is dropped, so it is not carried out after the transfer. Its text was
    // read for the message beforehand.
    TBootUtils::ClearCommand();
}

// At the design size of 1016 by 673 this gives left 40, top 130, width 1016 - 40 - 38 = 938 and
// height 673 - 130 - 96 = 447.
QRect TBaseForm::PageRect() const {
    return rect().marginsRemoved(InnerMargins);
}

void TBaseForm::EnterOptionMode() {
    if (FOptionFrame)
        return;
    FOptionPreTitle = Title();
    FOptionPreBackBtnVisible = PBBack->isVisibleTo(this);
    FOptionPreNextBtnVisible = PBNext->isVisibleTo(this);
    // Has to run before FOptionFrame is set; with a frame present SetTitle would overwrite the
    // saved title with the settings caption and show nothing.
    SetTitle(OptionTitle);
    PBOption->hide();
    PBBack->hide();
    PBNext->hide();
    PBOptionNext->show();
    FOptionFrame = new TOptionFrame(this);
    // The page shows the form's skin, not the wizard pages under it.
    FOptionFrame->OnPaintBackground = [this, frame = FOptionFrame.data()](QPainter& painter) {
        // Moves the origin back to the form's corner. With the page at (40, 130) the painter
        // shifts by (-40, -130), so the skin inside the page lines up with the skin around it.
        painter.translate(-frame->pos());
        FormPaint(painter);
    };
    FOptionFrame->setGeometry(PageRect());
    FOptionFrame->show();
    LayoutControls();
}

void TBaseForm::LeaveOptionMode(bool Save) {
    if (!FOptionFrame)
        return;
    // Whatever saving does, the form leaves option mode.
    const auto leave = qScopeGuard([this] {
        // The frame has to be gone before SetTitle runs, or the old title would be stored once
        // more instead of shown.
        delete FOptionFrame.data();
        FOptionFrame.clear();
        SetTitle(FOptionPreTitle);
        PBOption->show();
        PBBack->setVisible(FOptionPreBackBtnVisible);
        PBNext->setVisible(FOptionPreNextBtnVisible);
        PBOptionNext->hide();
        LayoutControls();
    });
    // If saving throws, the guard above still restores the form. After a click on option-Next the
    // exception then goes on to RunButtonAction, which logs and shows it.
    if (Save)
        FOptionFrame->UpdateOptions();
}

void TBaseForm::LoadSkin() {
    FBackBmp = LoadBitmapResource(BmpResource::BackImage);
    FBaseBmp = LoadBitmapResource(BmpResource::BaseImage);
    FHelpBmp = LoadBitmapResource(BmpResource::HelpImage);
    FNextNBmp = LoadBitmapResource(BmpResource::NextNImage);
    FNextDBmp = LoadBitmapResource(BmpResource::NextDImage);
    FOptionBmp = LoadBitmapResource(BmpResource::OptionImage);
    FOptionNextBmp = LoadBitmapResource(BmpResource::OptionNextImage);
    FSepaL = LoadBitmapResource(BmpResource::SepaLeft);
    FSepaR = LoadBitmapResource(BmpResource::SepaRight);
    FTitleBmp = LoadBitmapResource(BmpResource::TitleImage);
    PBBack->resize(FBackBmp.size());
    // The box is sized from the enabled picture and the disabled one is drawn into the same box.
    PBNext->resize(FNextNBmp.size());
    PBHelp->resize(FHelpBmp.size());
    PBOption->resize(FOptionBmp.size());
    PBOptionNext->resize(FOptionNextBmp.size());
}

// Leaves null images behind, for which FormPaint skips the nine background pieces. The button
// boxes keep their sizes.
void TBaseForm::FreeSkin() {
    for (QImage* bitmap : {&FHelpBmp, &FBackBmp, &FBaseBmp, &FNextNBmp, &FNextDBmp, &FOptionBmp,
                           &FOptionNextBmp, &FSepaL, &FSepaR, &FTitleBmp})
        *bitmap = QImage();
}

// The title reaches to the Option button, or to Help when Option is hidden. With the title at x 35
// and that button at x 800 the width is 800 - 35 - 16 = 749. A form too narrow for any title gets
// width 0 instead of a negative one.
void TBaseForm::LayoutTitle() {
    const int right = PBOption->isVisibleTo(this) ? PBOption->x() : PBHelp->x();
    LabelTitle->setGeometry(LabelTitle->x(), TitleTop, std::max(0, right - LabelTitle->x() - TitleGap),
                            LabelTitle->height());
}

void TBaseForm::LayoutControls() {
    const int w = width();
    const int h = height();
    // For a form 673 high and a box 40 high the top is 673 - 90 + (90 - 40) / 2 = 608.
    auto bottomTop = [h](const QWidget* box) { return h - BottomBand + (BottomBand - box->height()) / 2; };
    PBBack->move(ButtonSide, bottomTop(PBBack));
    PBNext->move(w - PBNext->width() - ButtonSide, bottomTop(PBNext));
    PBOptionNext->move(w - PBOptionNext->width() - ButtonSide, bottomTop(PBOptionNext));
    // Help is placed before Option, whose position is measured from it.
    PBHelp->move(w - PBHelp->width() - ButtonSide, LabelTitle->y());
    PBOption->move(PBHelp->x() - PBOption->width() - OptionGap, LabelTitle->y());
    LabelFooter->adjustSize();
    LabelFooter->move((w - LabelFooter->width()) / 2, h - FooterTop);
    // At a width of 1016 the label runs from 678 to 978; being right-aligned, its text ends at the
    // right inner margin.
    LabelPadVersion->setGeometry(w - InnerMargins.right() - VersionWidth, VersionTop, VersionWidth,
                                 LabelPadVersion->sizeHint().height());
    if (FOptionFrame)
        FOptionFrame->setGeometry(PageRect());
    // Comes after the buttons have moved, because the title's width is taken from their new
    // positions.
    LayoutTitle();
    update();
}

void TBaseForm::OptionClicked() {
    EnterOptionMode();
}

void TBaseForm::HelpClicked() {
    TSuppotInfoForm2::ShowSupportInfo(this, {});
}

// The dialogs are closed as a side effect of asking. An override that calls this and then refuses
// the close has already lost them, along with the queued ones.
bool TBaseForm::FormCloseQuery() {
    CloseConfirmDialog();
    DiscardQueuedConfirmDialogs(this);
    CloseCommandDialog();
    TSuppotInfoForm2::CloseSupportInfo();
    return true;
}

void TBaseForm::DrawButton(QPainter& painter, const QImage& bitmap, const TBtnStates& states) {
    // A pressed button is drawn one pixel to the right and down. The box is as large as the
    // bitmap, so the last row and column are cut off meanwhile.
    const int shift = states.Contains(TBtnState::bsDown) ? 1 : 0;
    painter.drawImage(shift, shift, bitmap);
}

// Also draws the background of the settings page, so sizes come from the form and not from the
// painter's device. Capital W and H are the form's size, small w and h the skin's. In a form 1016
// wide the top edge stretches from 63 to 951, while the centre, drawn last, runs to 952 and covers
// one column of the right edge.
void TBaseForm::FormPaint(QPainter& painter) {
    const int W = width();
    const int H = height();
    const int w = FBaseBmp.width();
    const int h = FBaseBmp.height();
    if (!FBaseBmp.isNull()) {
        const QImage& b = FBaseBmp;
        // Corners as they are.
        DrawPiece(painter, b, 0, 0, SkinLeft, SkinTop, 0, 0, SkinLeft, SkinTop);
        DrawPiece(painter, b, w - SkinRight, 0, w, SkinTop, W - SkinRight, 0, W, SkinTop);
        DrawPiece(painter, b, 0, h - SkinBottom, SkinLeft, h, 0, H - SkinBottom, SkinLeft, H);
        DrawPiece(painter, b, w - SkinRight, h - SkinBottom, w, h, W - SkinRight, H - SkinBottom, W, H);
        // Edges stretched along themselves.
        DrawPiece(painter, b, 0, SkinTop, SkinLeft, h - SkinBottom, 0, SkinTop, SkinLeft, H - SkinBottom);
        DrawPiece(painter, b, w - SkinRight, SkinTop, w, h - SkinBottom, W - SkinRight, SkinTop, W,
                  H - SkinBottom);
        DrawPiece(painter, b, SkinLeft, 0, w - SkinRight, SkinTop, SkinLeft, 0, W - SkinRight, SkinTop);
        DrawPiece(painter, b, SkinLeft, h - SkinBottom, w - SkinRight, h, SkinLeft, H - SkinBottom,
                  W - SkinRight, H);
        // The centre.
        DrawPiece(painter, b, SkinLeft, SkinTop, w - SkinCentreRight, h - SkinCentreBottom, SkinLeft, SkinTop,
                  W - SkinCentreRight, H - SkinCentreBottom);
    }
    if (FNeedSepa) {
        // The separators start at 130 + 55 = 185 from the top.
        const int top = InnerMargins.top() + SepaTop;
        painter.drawImage(SepaLeftX, top, FSepaL);
        painter.drawImage(W - FSepaR.width() - SepaRightGap, top, FSepaR);
    }
    painter.drawImage((W - FTitleBmp.width()) / 2, 0, FTitleBmp);
}

void TBaseForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FormPaint(painter);
}

void TBaseForm::resizeEvent(QResizeEvent*) {
    LayoutControls();
}

// An ignored event keeps the window open and makes close() return false, which CommandReceived
// relies on. During a transfer FormCloseQuery is not asked at all, so the dialogs over the form
// stay until the close is tried again.
void TBaseForm::closeEvent(QCloseEvent* event) {
    // A transfer reports to this form and must not stop half-way.
    if (TransferRunning() && CloseWaitsForTransfer()) {
        event->ignore();
        DeferClose();
        return;
    }
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}
