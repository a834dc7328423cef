/*
 * Gives the process's executable path and arguments from /proc/self, unless a non-empty override
 * list is set, which then answers both queries.
 */
#include "platform/CommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {

QMutex overrideLock;
QStringList overrideParams;

QStringList RealParams() {
    QStringList params{ApplicationExeName()};
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return params;
    QList<QByteArray> parts = cmdline.readAll().split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast(); // the list ends with a zero
    // Starts at 1 because the first entry is the name the process was started with; the resolved
    // executable path already stands in its place.
    for (qsizetype i = 1; i < parts.size(); ++i)
        params << QString::fromLocal8Bit(parts[i]);
    return params;
}

} // namespace

QString ApplicationExeName() {
    {
        QMutexLocker lock(&overrideLock);
        if (!overrideParams.isEmpty())
            return overrideParams.first();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QStringList CommandLineParams() {
    {
        QMutexLocker lock(&overrideLock);
        if (!overrideParams.isEmpty())
            return overrideParams;
    }
    // Called after the lock is released, since RealParams takes it again through
    // ApplicationExeName and a QMutex is not recursive.
    return RealParams();
}

void SetCommandLineParamsForTesting(const QStringList& params) {
    QMutexLocker lock(&overrideLock);
    overrideParams = params;
}
