#include "kokuban/UnitKokubanWorkerThread.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <memory>

// One report on its way to the creating thread. Running: the report is being
// run there, and the worker must wait for its end even when terminated,
// since the report may use what the worker holds.
struct TKokubanWorkerThread::TReport {
    bool Running = false;
    bool Done = false;
};

TKokubanWorkerThread::TKokubanWorkerThread(QObject* AParent) : QThread(AParent) {}

TKokubanWorkerThread::~TKokubanWorkerThread() {
    Terminate();
    wait();
}

void TKokubanWorkerThread::Terminate() {
    FTerminated = true;
    requestInterruption();
    {
        QMutexLocker lock(&FLock);
        FWake.wakeAll();
    }
    WakeUp();
}

void TKokubanWorkerThread::SetFreeOnTerminate(bool Value) {
    if (Value == FFreeOnTerminate)
        return;
    FFreeOnTerminate = Value;
    if (Value)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TKokubanWorkerThread::Synchronize(const std::function<void()>& AReport) {
    if (Terminated())
        return;
    if (QThread::currentThread() == thread()) {
        AReport();
        return;
    }
    auto report = std::make_shared<TReport>();
    // Posted to this object: should it be deleted first, Qt drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, report, AReport] {
            {
                QMutexLocker lock(&FLock);
                if (Terminated()) {
                    report->Done = true;
                    FWake.wakeAll();
                    return;
                }
                report->Running = true;
            }
            AReport();
            QMutexLocker lock(&FLock);
            report->Running = false;
            report->Done = true;
            FWake.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&FLock);
    while (!report->Done && (report->Running || !Terminated()))
        FWake.wait(&FLock);
}

bool TKokubanWorkerThread::Pause(int AMilliseconds) {
    QDeadlineTimer deadline(AMilliseconds);
    QMutexLocker lock(&FLock);
    while (!Terminated() && !deadline.hasExpired())
        FWake.wait(&FLock, deadline);
    return !Terminated();
}
