#pragma once
// The base of the program's window forms: the skinned background, the painted
// Back, Next, Option, Help and option-Next buttons, the title and version
// lines, the progress overlay, the button and job marks, the reaction to a
// boot command and the option mode with the settings page.
//
// The most derived form calls FormCreate at the end of its constructor, so the
// creation steps reach its overrides.
//
// What happens between a form, its workers, the close button and boot
// commands is decided here, once for every form:
// - Workers start through StartWorker. From then until the worker's end the
//   form is locked: its buttons, its page and boot commands do nothing, also
//   before the worker's first report. A worker's end is its last report (its
//   slot is free from then on, while the thread may still wind down), or its
//   termination handler for a worker whose handler decides where the form goes.
// - While a transfer runs (the job mark is held), a close is put off with a
//   notice; when the transfer has ended the window closes if it succeeded,
//   else its failure stays shown and so does the window.
// - A boot command closes the form only when it is idle; during a transfer it
//   is refused with the busy message, while another worker runs it waits.

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitOptionFrame.h"
#include "ui/UnitPaintBox.h"
#include "ui/UnitProgressForm2.h"
#include "ui/UnitResizeLock.h"

#include "platform/Thread.h"

#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QSemaphore>
#include <QWidget>
#include <concepts>
#include <memory>
#include <vector>

// A one-line label that ends its text with an ellipsis when it does not fit.
class TEllipsisLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// How a worker ends for its form: with its last report, or with its
// termination handler, where the form decides what follows.
enum class TWorkerEnd { weLastReport, weTermination };
struct TWorkerStart {
    // A transfer: holds the job mark from the start to the worker's end.
    bool Transfer = false;
    TWorkerEnd End = TWorkerEnd::weLastReport;
};

class TBaseForm : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize DesignClientSize{1016, 673};
    // The client area of the smallest window (1024 by 700 with its frame).
    static constexpr QSize MinimumClientSize{1008, 661};
    // Pages lie inside these margins.
    static constexpr QMargins InnerMargins{40, 130, 38, 96};
    static constexpr uint32_t BackgroundColor = 2763048; // dark grey
    static constexpr int FontPixels = 22;

    explicit TBaseForm(QWidget* parent = nullptr);
    ~TBaseForm() override;

    // The creation steps: skin, footer, marks, buttons.
    virtual void FormCreate();

    bool NeedOptionBtn() const;
    void SetNeedOptionBtn(bool Value);
    bool BtnNextEnabled() const;
    void SetBtnNextEnabled(bool Value);
    bool BtnBackEnabled() const;
    void SetBtnBackEnabled(bool Value);
    QString Title() const;
    void SetTitle(const QString& Value);
    void SetAlertTitle(const QString& Value);
    QColor TitleColor() const;
    void SetTitleColor(const QColor& Value);
    bool NeedSepalate() const { return FNeedSepa; }
    void SetNeedSepalate(bool Value);
    bool AcceptResize() const { return FAccesptResize; }
    void SetAcceptResize(bool Value);
    QString Version() const { return FVersion; }

    // The marks, taken without waiting: one button action at a time, and one
    // transfer. True when taken.
    bool TryLockButtons();
    void UnlockButtons();
    bool TryLockJob();
    void UnlockJob();

    using TWorkerEnd = ::TWorkerEnd;
    using TWorkerStart = ::TWorkerStart;
    // Starts the worker that AMake makes and sets up (its callback and
    // termination handler) and keeps it in ASlot; the worker frees itself at
    // its end. Nothing (null) while the worker in ASlot has not ended, or when
    // a transfer finds the job mark taken. When making or starting fails, the
    // mark is given back and the failure goes on to the caller.
    template <class TWorker, class TMake>
    requires std::invocable<TMake> TWorker* StartWorker(QPointer<TWorker>& ASlot, TMake AMake,
                                                        TWorkerStart AStart = {});
    // The same for a worker made and set up already; when it cannot start it
    // is let go (freed) and false comes back.
    template <class TWorker, class TMade>
    requires std::derived_from<TMade, TWorker>
    bool StartWorker(QPointer<TWorker>& ASlot, TMade* AWorker, TWorkerStart AStart = {});
    // Lets go of the worker in ASlot: it is asked to stop, nothing of it
    // reaches the form any more, and its lock and job mark end.
    template <class TWorker> void LetWorkerGo(QPointer<TWorker>& ASlot);
    // AWorker was started here and has not ended.
    bool WorkerBusy(const TThread* AWorker) const;
    // Some worker runs: the form takes no click, key or boot command.
    bool WorkLocked() const { return !FWorkers.empty(); }
    // The job mark is held for a transfer.
    bool TransferRunning() const;
    // A close waits for the end of the transfer.
    bool CloseDeferred() const { return FCloseDeferred; }
    // The transfer that is ending did what was asked (told from the form's
    // handling of its end); each transfer started here begins without it.
    void MarkTransferSucceeded() { FTransferWell = true; }
    static const QString CloseAfterTransferText;

    // The progress overlay: shown once (a second show keeps the first and its
    // title); the setters do nothing while none is shown.
    void ShowProgressScreen(const QString& ATitle);
    void SetProgressTitle(const QString& ATitle);
    void SetProgressPercent(int AValue);
    void SetProgressPercentAndTitle(int AValue, const QString& ATitle);
    void HideProgressScreen();
    TProgressForm2* ProgressForm() const { return FProgress; }

    // "Version " and the text top right; hidden for an empty text.
    void SetVersionText(const QString& Text);

    // The boot-command message over this form, one at a time.
    void ShowCommandDialog(const QString& Text, bool OneButton, TConfirmDialogCallback Callback);
    void CloseCommandDialog();
    void BringCommandDialogToFront();
    TConfilmDialogForm* CommandDialog() const { return FCmdReceivedForm; }

    void EnterOptionMode();
    void LeaveOptionMode(bool Save);
    TOptionFrame* OptionFrame() const { return FOptionFrame; }

    // A boot command arrived while this form is open.
    virtual void CommandReceived();

    // The client area inside the inner margins.
    QRect PageRect() const;

    TPaintBox* PBBack;
    TPaintBox* PBNext;
    TPaintBox* PBOption;
    TPaintBox* PBHelp;
    TPaintBox* PBOptionNext;
    TEllipsisLabel* LabelTitle;
    QLabel* LabelPadVersion;
    QLabel* LabelFooter;

protected:
    virtual void LoadSkin();
    virtual void FreeSkin();
    virtual void LayoutTitle();
    virtual void LayoutControls();
    virtual void BackClicked(QObject* Sender) = 0;
    virtual void NextClicked(QObject* Sender) = 0;
    virtual void OptionClicked();
    virtual void HelpClicked();
    // Whether the form may close; the base closes the dialogs that lie over it.
    virtual bool FormCloseQuery();
    // Asked once a transfer has ended and the form has taken in its end, when
    // a close was put off: whether it did what was asked, so the window closes.
    virtual bool TransferSucceeded() const { return FTransferWell; }
    // Whether a close during a transfer waits for its end; a form whose
    // transfer is stopped by a close says no.
    virtual bool CloseWaitsForTransfer() const { return true; }
    virtual void FormPaint(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Runs a button's action under the button mark; a click while another
    // action runs (also one reached through a nested event loop) is dropped.
    // An error of the action is logged and shown.
    void RunButtonAction(const QString& Step, const std::function<void()>& Action);

    TBtnStates FHelpStates, FBackStates, FNextStates, FOptionStates, FOptionNextStates;

private:
    class TInputLock;
    struct TRunningWorker {
        QPointer<TThread> Worker;
        TWorkerStart Start;
    };

    void DrawButton(QPainter& painter, const QImage& bitmap, const TBtnStates& states);
    void UpdateProgressResizeLock();
    // The start routine's untyped half: the worker is held and started.
    void RunWorker(TThread* AWorker, TWorkerStart AStart);
    void WorkerEnded(TThread* AWorker);
    void UpdateInputLock();
    void DeferClose();
    void CloseNoticeGone();
    void FinishDeferredClose();

    QString FVersion;
    QImage FHelpBmp, FBackBmp, FBaseBmp, FNextNBmp, FNextDBmp, FOptionBmp, FOptionNextBmp;
    bool FNeedSepa = false;
    QImage FSepaL, FSepaR, FTitleBmp;
    QPointer<TProgressForm2> FProgress;
    QSemaphore FSemaphore{1};
    bool FAccesptResize = true;
    QSemaphore FJobSemaphore{1};
    QPointer<TConfilmDialogForm> FCmdReceivedForm;
    QPointer<TOptionFrame> FOptionFrame;
    QString FOptionPreTitle;
    bool FOptionPreBackBtnVisible = false;
    bool FOptionPreNextBtnVisible = false;
    std::unique_ptr<TResizeLock> FProgressResizeLock;
    bool FCreated = false;
    std::vector<TRunningWorker> FWorkers;
    std::unique_ptr<TInputLock> FInputLock;
    bool FCloseDeferred = false;
    bool FClosingForCommand = false;
    bool FCommandWaiting = false;
    bool FTransferWell = false;
    QPointer<TConfilmDialogForm> FCloseNotice;
};

template <class TWorker, class TMake>
requires std::invocable<TMake> TWorker* TBaseForm::StartWorker(QPointer<TWorker>& ASlot, TMake AMake,
                                                               TWorkerStart AStart) {
    if (WorkerBusy(ASlot.data()))
        return nullptr;
    if (AStart.Transfer && !TryLockJob())
        return nullptr;
    TWorker* worker = nullptr;
    try {
        worker = AMake();
    } catch (...) {
        if (AStart.Transfer)
            UnlockJob();
        throw;
    }
    if (!worker) {
        if (AStart.Transfer)
            UnlockJob();
        return nullptr;
    }
    ASlot = worker;
    RunWorker(worker, AStart);
    return worker;
}

template <class TWorker, class TMade>
requires std::derived_from<TMade, TWorker>
bool TBaseForm::StartWorker(QPointer<TWorker>& ASlot, TMade* AWorker, TWorkerStart AStart) {
    if (!StartWorker(
            ASlot, [AWorker] { return AWorker; }, AStart)) {
        AWorker->Abandon();
        return false;
    }
    return true;
}

template <class TWorker> void TBaseForm::LetWorkerGo(QPointer<TWorker>& ASlot) {
    TWorker* worker = ASlot.data();
    if (!worker)
        return;
    ASlot.clear();
    WorkerEnded(worker);
    worker->Abandon();
}
