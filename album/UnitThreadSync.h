#pragma once
// How the album worker threads report: the callback runs on the thread that
// created the worker (the UI thread) while the worker waits for it. That
// thread must therefore keep handling events while a worker runs, and never
// wait for a worker that may still report: the workers free themselves after
// their end.

#include <QMetaObject>
#include <QThread>
#include <functional>

// Runs AReport on the thread of AWorker's owner and returns when it has run;
// on that thread itself it runs at once.
inline void SynchronizeReport(QThread* AWorker, const std::function<void()>& AReport) {
    if (QThread::currentThread() == AWorker->thread())
        AReport();
    else
        QMetaObject::invokeMethod(AWorker, AReport, Qt::BlockingQueuedConnection);
}
