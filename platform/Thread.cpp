#include "platform/Thread.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>
#include <memory>
#include <pthread.h>
#include <utility>

// One report on its way to the creating thread. Running: the report is being
// run there, and the worker waits for its end even when the report is dropped
// meanwhile, since the report may use what the worker holds.
struct TThread::TReport {
    bool Running = false;
    bool Done = false;
};

// The end of a worker's thread, told from the thread's last clean-up: the
// thread's own key goes after Qt's (keys are cleaned up in the order they were
// made, and Qt makes its key with the first object), so Qt has let go then.
struct TThreadEnd {
    QMutex Lock;
    QWaitCondition Ended;
    bool Started = false;
    bool Done = false;

    void Tell() {
        QMutexLocker locker(&Lock);
        Done = true;
        Ended.wakeAll();
    }
    void Wait() {
        QMutexLocker locker(&Lock);
        while (Started && !Done)
            Ended.wait(&Lock);
    }
};

namespace {

pthread_key_t ThreadEndKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        const int error = pthread_key_create(&made, [](void* value) {
            const std::unique_ptr<std::shared_ptr<TThreadEnd>> end(
                static_cast<std::shared_ptr<TThreadEnd>*>(value));
            (*end)->Tell();
        });
        if (error != 0)
            qFatal("TThread: no thread key left");
        return made;
    }();
    return key;
}

QMutex& WatchLock() {
    static QMutex lock;
    return lock;
}

TThread::TReportWatch& TheWatch() {
    static TThread::TReportWatch watch;
    return watch;
}

} // namespace

TThread::TReportWatch TThread::SetReportWatch(TReportWatch AWatch) {
    QMutexLocker lock(&WatchLock());
    return std::exchange(TheWatch(), std::move(AWatch));
}

void TThread::Watch(TReportKind AKind, TReportMoment AMoment) {
    TReportWatch watch;
    {
        QMutexLocker lock(&WatchLock());
        watch = TheWatch();
    }
    if (watch)
        watch(this, AKind, AMoment);
}

TThread::TThread(QObject* AOwner) : QThread(nullptr), FThreadEnd(std::make_shared<TThreadEnd>()) {
    // On the new thread, before the run.
    connect(
        this, &QThread::started, this,
        [end = FThreadEnd] {
            auto held = std::make_unique<std::shared_ptr<TThreadEnd>>(end);
            if (pthread_setspecific(ThreadEndKey(), held.get()) != 0)
                return; // no end will be told: nobody waits for it
            held.release();
            QMutexLocker locker(&end->Lock);
            end->Started = true;
        },
        Qt::DirectConnection);
    // Queued, so the handler runs on the creating thread after the last report.
    connect(this, &QThread::finished, this, &TThread::DoTerminate, Qt::QueuedConnection);
    if (AOwner)
        connect(AOwner, &QObject::destroyed, this, &TThread::Abandon, Qt::DirectConnection);
}

TThread::~TThread() {
    TerminateAndWait();
    if (QThread::currentThread() != this)
        FThreadEnd->Wait();
}

void TThread::Terminate() {
    FTerminated = true;
    requestInterruption();
    WakeWaiters();
    WakeUp();
}

void TThread::Abandon() {
    FOnTerminate = nullptr;
    FOnReportsEnded = nullptr;
    FAbandoned = true;
    Terminate();
    // A run that has not been handled to its end frees the thread there.
    if (isRunning() || (isFinished() && !FEndHandled))
        FFreeOnTerminate = true;
    else
        deleteLater();
}

void TThread::TerminateAndWait() {
    FAbandoned = true;
    Terminate();
    if (QThread::currentThread() == this || !isRunning())
        return;
    // The run waits for that report to return, which waits for this.
    if (FReportsRunning > 0)
        qFatal("TThread: a worker was deleted inside its own report; abandon it there instead.");
    wait();
}

bool TThread::ReportsDropped() const {
    return FAbandoned.load() || (FSilentOnTerminate && FTerminated.load());
}

void TThread::WakeWaiters() {
    QMutexLocker lock(&FLock);
    FWake.wakeAll();
}

void TThread::EndReports() {
    FReportsEnded = true;
    if (FReportsEndTold || FAbandoned)
        return;
    FReportsEndTold = true;
    const TNotifyEvent handler = std::move(FOnReportsEnded);
    FOnReportsEnded = nullptr;
    if (handler)
        handler(this);
}

void TThread::DoTerminate() {
    FEndHandled = true;
    const QPointer<TThread> self(this);
    EndReports();
    if (self && !FAbandoned) {
        const TNotifyEvent handler = std::move(FOnTerminate);
        FOnTerminate = nullptr;
        if (handler)
            handler(this);
    }
    if (self && FFreeOnTerminate)
        deleteLater();
}

void TThread::Synchronize(const std::function<void()>& AReport, TReportKind AKind) {
    const bool last = AKind == TReportKind::rkLast;
    if (ReportsDropped()) {
        if (last)
            FReportsEnded = true;
        return;
    }
    if (QThread::currentThread() == thread()) {
        ++FReportsRunning;
        struct TLeave {
            int& Count;
            ~TLeave() { --Count; }
        } leave{FReportsRunning};
        if (last) {
            EndReports();
            if (ReportsDropped())
                return;
        }
        AReport();
        return;
    }
    Watch(AKind, TReportMoment::rmBefore);
    const auto watchAfter = qScopeGuard([this, AKind] { Watch(AKind, TReportMoment::rmAfter); });
    auto report = std::make_shared<TReport>();
    // Posted to this object: should it be deleted first, Qt drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, report, AReport, last] {
            {
                QMutexLocker lock(&FLock);
                if (ReportsDropped()) {
                    report->Done = true;
                    FWake.wakeAll();
                    return;
                }
                report->Running = true;
            }
            ++FReportsRunning;
            // Also when the report throws, the worker must not wait for ever.
            struct TDone {
                TThread* Thread;
                TReport& Report;
                ~TDone() {
                    --Thread->FReportsRunning;
                    QMutexLocker lock(&Thread->FLock);
                    Report.Running = false;
                    Report.Done = true;
                    Thread->FWake.wakeAll();
                }
            } done{this, *report};
            // The owner hears of the end first, so the report finds its slot free.
            if (last) {
                EndReports();
                if (ReportsDropped())
                    return;
            }
            AReport();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&FLock);
    while (!report->Done && (report->Running || !ReportsDropped()))
        FWake.wait(&FLock);
    if (last && !report->Done)
        FReportsEnded = true;
}

bool TThread::Pause(int AMilliseconds) {
    QDeadlineTimer deadline(AMilliseconds);
    QMutexLocker lock(&FLock);
    while (!Terminated() && !deadline.hasExpired())
        FWake.wait(&FLock, deadline);
    return !Terminated();
}
