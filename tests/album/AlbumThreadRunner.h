#pragma once
// Runs an album worker thread to its end while this (the creating) thread
// handles the reports it synchronises to.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace albumtest {

// True when the thread ended within the guard time.
inline bool RunToEnd(QThread& thread) {
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    // Only a guard against a hanging thread; a normal run ends long before.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    // finished comes just before the thread has quite ended.
    return thread.wait(QDeadlineTimer(120000));
}

} // namespace albumtest
