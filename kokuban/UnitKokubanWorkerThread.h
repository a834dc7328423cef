#pragma once
// What the blackboard worker threads share: a report that runs on the thread
// that created the worker (the UI thread) while the worker waits for it, and a
// termination that a form may ask for at any moment, also while the worker
// waits for a report or in a pause, and also just before the form goes away.
//
// Once Terminate has been called no report reaches the form any more: a report
// already handed to the UI thread is dropped there, and the worker stops
// waiting for it. So a form may terminate a worker from its destructor (or
// from inside a report) and forget it.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>

class TKokubanWorkerThread : public QThread {
    Q_OBJECT
public:
    explicit TKokubanWorkerThread(QObject* AParent = nullptr);
    // Terminates the thread and waits for its end.
    ~TKokubanWorkerThread() override;

    // Asks the thread to end; from the thread that created it.
    void Terminate();
    // Stays true once asked, also after the thread has ended (Qt's own
    // interruption request reads false again then).
    bool Terminated() const { return FTerminated.load(); }
    // The thread deletes itself (on the creating thread) once it has ended.
    void SetFreeOnTerminate(bool Value);

protected:
    // Runs AReport on the creating thread and returns when it has run, or at
    // once when the thread is (or becomes) terminated before it runs.
    void Synchronize(const std::function<void()>& AReport);
    // Waits for the time unless the thread is terminated; false when it is.
    bool Pause(int AMilliseconds);
    // Called by Terminate, so a thread waiting on its own condition wakes.
    virtual void WakeUp() {}

private:
    struct TReport;

    QMutex FLock;
    QWaitCondition FWake;
    bool FFreeOnTerminate = false;
    std::atomic<bool> FTerminated = false;
};
