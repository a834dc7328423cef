#pragma once
// The worker thread every form starts. A report runs on the thread that created
// the worker (the UI thread) while the worker waits for it (a synchronised
// report); the end is told to a termination handler there, after the last
// report; a thread set to free itself on termination is deleted after that.
//
// Terminate asks the run to stop. The request stays readable after the end
// (Terminated), so a termination handler can tell a canceled run; Qt's own
// interruption request reads false again once the thread has ended. Whether
// the run still reports after the request (an "aborted" report, say) is the
// thread's own choice: SilenceReportsOnTerminate drops every later report.
//
// A form that closes lets go of its workers with Abandon: the worker is asked
// to stop, no report and no termination handler reaches the form any more (a
// report already handed to the UI thread is dropped there, and the worker stops
// waiting for it), and the worker frees itself once it has ended. The same
// happens by itself when the owner given at construction is destroyed. So a
// form never waits for a worker and is never called after it is gone.
//
// Deleting a worker that still runs (a worker on the stack, say) terminates it
// the same way and waits for its end; only a report of that very worker must
// not delete it (Abandon it there instead).
//
// Deleting a worker also waits until its thread has let go of what Qt keeps
// for it (Qt's threads are detached, so the end of the run is not the end of
// the thread): no thread of a deleted worker outlives it.
//
// A worker tells which report is its last (finished, aborted, failed). From
// that report on the worker is done for its owner (ReportsEnded), though the
// thread may still wind down (close a device, say): a form that holds the
// worker counts its slot as free, so a click after the last report starts the
// next worker instead of being dropped. A run that ends without such a report
// is done at its end.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>

struct TThreadEnd;

class TThread : public QThread {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TThread* Sender)>;

    // Whether a report is the run's last.
    enum class TReportKind { rkStep, rkLast };
    enum class TReportMoment { rmBefore, rmAfter };
    // Sees every report on the worker's own thread, just before it is handed
    // over and once it has returned: tests hold a worker at a chosen moment.
    using TReportWatch = std::function<void(TThread* Sender, TReportKind AKind, TReportMoment AMoment)>;
    // Sets the one watch of the process (empty: none); returns the one before.
    static TReportWatch SetReportWatch(TReportWatch AWatch);

    // AOwner is not the Qt parent: its destruction abandons the thread.
    explicit TThread(QObject* AOwner = nullptr);
    ~TThread() override;

    // Asks the run to stop; from the thread that created it, at any moment.
    void Terminate();
    // Stays true once asked, also after the thread has ended.
    bool Terminated() const { return FTerminated.load(); }

    // The thread deletes itself on the creating thread once it has ended and
    // its termination handler has run.
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }

    // Runs on the creating thread after the run has ended, also after a
    // termination request; never after Abandon.
    void SetOnTerminate(TNotifyEvent Value) { FOnTerminate = std::move(Value); }
    const TNotifyEvent& OnTerminate() const { return FOnTerminate; }

    // True once the last report has begun to run on the creating thread (or
    // was dropped), or the run's end has reached the creating thread.
    bool ReportsEnded() const { return FReportsEnded.load(); }
    // Runs once on the creating thread when the reports have ended: just
    // before the last report runs, or before the termination handler of a run
    // that sent none; never after Abandon.
    void SetOnReportsEnded(TNotifyEvent Value) { FOnReportsEnded = std::move(Value); }

    // Lets go of the thread (see above). The caller must forget it: the thread
    // deletes itself, at once when it never started or has already ended.
    void Abandon();
    // True once abandoned or being deleted: nothing reaches the owner any more.
    bool Abandoned() const { return FAbandoned.load(); }

protected:
    // Runs AReport on the creating thread and returns when it has run, or at
    // once when the report is dropped (abandoned, or terminated and silenced),
    // also when that happens while the report waits to run. On the creating
    // thread itself the report runs at once. AKind rkLast marks the run's last
    // report.
    void Synchronize(const std::function<void()>& AReport, TReportKind AKind = TReportKind::rkStep);
    // The kind of a report of type AType: the last unless it is one of ASteps
    // (the started and interim reports), or the last only when it is one of AEnds.
    template <class T> static TReportKind LastUnlessOneOf(T AType, std::initializer_list<T> ASteps) {
        return std::find(ASteps.begin(), ASteps.end(), AType) == ASteps.end() ? TReportKind::rkLast
                                                                              : TReportKind::rkStep;
    }
    template <class T> static TReportKind LastIfOneOf(T AType, std::initializer_list<T> AEnds) {
        return std::find(AEnds.begin(), AEnds.end(), AType) != AEnds.end() ? TReportKind::rkLast
                                                                           : TReportKind::rkStep;
    }
    // Waits for the time unless the thread is terminated; false when it is.
    bool Pause(int AMilliseconds);
    // Once terminated, reports are dropped.
    void SilenceReportsOnTerminate() { FSilentOnTerminate = true; }
    // Called by Terminate, so a thread waiting on its own condition wakes.
    virtual void WakeUp() {}
    // Terminates, drops every later report and waits for the run's end. A
    // subclass calls it first in its destructor, since the run uses its members.
    void TerminateAndWait();

private:
    // Only Terminate asks, so that the request is kept.
    using QThread::isInterruptionRequested;
    using QThread::requestInterruption;

    struct TReport;

    bool ReportsDropped() const;
    void DoTerminate();
    void WakeWaiters();
    // On the creating thread: the reports have ended.
    void EndReports();
    void Watch(TReportKind AKind, TReportMoment AMoment);

    QMutex FLock;
    QWaitCondition FWake;
    std::atomic<bool> FTerminated = false;
    std::atomic<bool> FAbandoned = false;
    std::atomic<bool> FReportsEnded = false;
    bool FReportsEndTold = false;
    bool FSilentOnTerminate = false;
    bool FFreeOnTerminate = false;
    bool FEndHandled = false;
    // Reports of this thread running on the creating thread right now.
    int FReportsRunning = 0;
    TNotifyEvent FOnTerminate;
    TNotifyEvent FOnReportsEnded;
    // Set on the thread when it starts; told when the thread has let go.
    std::shared_ptr<TThreadEnd> FThreadEnd;
};
