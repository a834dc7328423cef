/*
 * Small helpers for the blackboard exports: checks on the tablet and its free space, file name
 * stamps, progress figures and failure texts. They work independently of each other, except that
 * ProgressMoved builds on Progress. Only NextFileStamp keeps state between calls, guarded by a
 * mutex.
 */
#include "kokuban_export/UnitKokubanExportUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/DateUtils.h"
#include "platform/DebugOutput.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cmath>

namespace KokubanExport {

QString MissingPad2ImportFolder(const QString& ADevicePnpId) {
    const QString path[] = {Pad2Layout::DcimFolder, Pad2Layout::CameraFolder, KokubanExportNames::TemplateFolder,
                            KokubanExportNames::InportFolder};
    try {
        const std::unique_ptr<TWPDStorage> storage = PadStorage::Connect<Exception>(ADevicePnpId);
        QString id;
        QString shown;
        for (const QString& name : path) {
            // An empty id marks the first pass, which searches from the root; later passes cannot
            // have one, since a missing folder returns at once. Without .template the result is
            // "DCIM/TarvCamera/.template".
            id = id.isEmpty() ? storage->FindRootFolderId(name) : storage->FindSubFolderId(id, name);
            shown += (shown.isEmpty() ? QString() : QStringLiteral("/")) + name;
            if (id.isEmpty())
                return shown;
        }
    } catch (const std::exception&) {
        // A tablet that does not open lacks nothing that can be named.
    }
    return {};
}

bool Pad2SpaceEnough(const QString& ADevicePnpId) {
    const TWPDStorageInfo info = TWPDStorage::GetWpdStorageInfo(ADevicePnpId);
    return info.FDone && info.FFreeSpace > Pad2SpaceMargin;
}

QString NextFileStamp() {
    static QMutex lock;
    static QString last;
    static int repeats = 0;
    const QString stamp = FormatDateTime(u"yyyymmdd-hhnnss-zzz", Now());
    QMutexLocker locker(&lock);
    // last holds the stamp without its suffix, so a third call in the same millisecond still
    // matches and gets "-2".
    if (stamp == last)
        return stamp + u'-' + QString::number(++repeats);
    last = stamp;
    repeats = 0;
    return stamp;
}

bool MamezuFileExists(const QString& APath) {
    return !APath.isEmpty() && QDir::isAbsolutePath(APath) && FileExists(APath);
}

bool DevicePresent(const QString& ADevicePnpId) {
    return !TWPDStorage::GetDeviceInfo(ADevicePnpId).FPnpId.isEmpty();
}

int Progress(int ADone, int ACount) {
    // The double avoids integer division, and adding 0.5 rounds to the nearest figure: 1 of 3
    // gives 33, 2 of 3 gives 67.
    return ACount > 0 ? int(std::trunc(double(ADone) / ACount * 100 + 0.5)) : 0;
}

void OutputThreadFailure(const QString& AClassName, const std::exception& E) {
    OutputDebugString(Format(Text::ThreadFailed, {AClassName, ExceptionClassName(E), ExceptionMessage(E)}));
}

// ALast belongs to the caller; starting it at -1 lets the figure 0 count as a move.
bool ProgressMoved(int ADone, int ACount, int& ALast) {
    const int progress = Progress(ADone, ACount);
    if (progress == ALast)
        return false;
    ALast = progress;
    return true;
}

QString RaisedMessage(const std::exception& E) {
    return Format(Text::Raised, {ExceptionClassName(E), ExceptionMessage(E)});
}

void LogBoardFailure(const QString& AClassName, const QString& AWhat, const std::exception& E) {
    AddLog(AClassName, Format(Text::BoardFailed, {AWhat, ExceptionClassName(E), ExceptionMessage(E)}));
}

QString PartlyFailedMessage(int AFailed, int ACount) {
    return Format(Text::PartlyFailed, {AFailed, ACount});
}

} // namespace KokubanExport
