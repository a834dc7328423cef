/*
 * Deletes a file, link or folder tree, or moves it to the trash, once Refusal has found nothing
 * against the path.
 */
#include "foundation/UnitShellDelete.h"

#include "Log/UnitCorvelLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString Step = QStringLiteral("ShellDeleteFiles");

QString Refusal(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("An empty path is not deleted.");
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("A relative path is not deleted: %1").arg(path);
    // The path is cleaned before the comparison, so that "/home/.." is recognised as the root "/"
    // too.
    if (QDir::cleanPath(path) == QDir::rootPath())
        return QStringLiteral("The root is not deleted: %1").arg(path);
    return {};
}
} // namespace

bool ShellDeleteFiles(const QString& Path, bool AllowUndo) {
    const QString refusal = Refusal(Path);
    if (!refusal.isEmpty()) {
        AddLog(Step, refusal);
        return false;
    }
    const QString path = QDir::cleanPath(Path);
    const QFileInfo info(path);
    // exists() follows a link, so a link whose target is gone is found only by the second test.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (AllowUndo)
        return QFile::moveToTrash(path);
    // isDir() follows links as well. Without the second test a link to a folder would have the
    // contents of its target removed.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}
