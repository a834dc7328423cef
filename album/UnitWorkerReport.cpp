/*
 * Runs a report on the thread the worker object belongs to, directly when already there, because a
 * blocking queued call would deadlock.
 */
#include "album/UnitWorkerReport.h"

#include <QMetaObject>

void SynchronizeReport(QThread& AWorker, const std::function<void()>& AReport) {
    if (!AReport)
        return;
    if (QThread::currentThread() == AWorker.thread()) {
        AReport();
        return;
    }
    QMetaObject::invokeMethod(&AWorker, AReport, Qt::BlockingQueuedConnection);
}

void FreeOnTerminate(QThread& AWorker) {
    QObject::connect(&AWorker, &QThread::finished, &AWorker, &QObject::deleteLater);
}
