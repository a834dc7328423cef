/*
 * Passes each text to an installed handler or, when there is none, to the logging category; one
 * lock guards the shared handler.
 */
#include "platform/DebugOutput.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Off by default: nothing reaches standard error in an ordinary run.
Q_LOGGING_CATEGORY(DebugChannel, "tarvisol.debug", QtInfoMsg)

QMutex& HandlerLock() {
    static QMutex lock;
    return lock;
}

TDebugOutputHandler& Handler() {
    static TDebugOutputHandler handler;
    return handler;
}

} // namespace

void OutputDebugString(const QString& text) {
    // Calling a copy after the lock is released lets a handler itself call these functions without
    // a deadlock.
    TDebugOutputHandler handler;
    {
        QMutexLocker locker(&HandlerLock());
        handler = Handler();
    }
    if (handler)
        handler(text);
    else
        qCDebug(DebugChannel).noquote() << text;
}

void SetDebugOutputHandler(TDebugOutputHandler handler) {
    QMutexLocker locker(&HandlerLock());
    Handler() = std::move(handler);
}
