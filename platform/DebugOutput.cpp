#include "platform/DebugOutput.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace {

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
    TDebugOutputHandler handler;
    {
        QMutexLocker locker(&HandlerLock());
        handler = Handler();
    }
    if (handler)
        handler(text);
    else
        qDebug().noquote() << text;
}

void SetDebugOutputHandler(TDebugOutputHandler handler) {
    QMutexLocker locker(&HandlerLock());
    Handler() = std::move(handler);
}
