/*
 * Extracts a module from a Qt resource into a fresh temporary folder and keeps its path, file
 * version and SHA-256 digest in one process-wide state. Setup fills that state, and Cleanup
 * deletes the folder and empties it; a mutex guards both and the getters. Path, version and digest
 * stay empty until a Setup has run to its end.
 */
#include "updater/UnitJacicDll.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "album/UnitOstra18Utils.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

namespace {

const QString TempFolderPrefix = QStringLiteral("MorviJacicDllTemp-");
const QString TimeFormat = QStringLiteral("yyyymmddhhnnss");
// The module is a small DLL; anything larger is not ours.
constexpr qint64 MaxModuleSize = 64 * 1024 * 1024;

struct TJacicDllState {
    QMutex Lock;
    QString TempDir;
    QString DllPath;
    QString DllVersion;
    QByteArray DllDigest;
};

TJacicDllState& State() {
    // Built on the first call, so it does not depend on the order in which other statics are
    // initialised.
    static TJacicDllState state;
    return state;
}

QByteArray ReadResource(const QString& Resource) {
    QFile file(Resource);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxModuleSize)
        return {};
    return file.readAll();
}

bool SaveNewFile(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    // NewOnly makes the open fail when the file exists, so nothing already there is written over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(Bytes) == Bytes.size() && file.flush();
    file.close();
    // A partly written file is removed, so a file at Path after this call is a whole one.
    if (!written)
        file.remove();
    return written;
}

} // namespace

const QString TJacicDll::ResourceName = QStringLiteral(":/updater/JacicDLL");

void TJacicDll::Setup(const QString& Resource) {
    TJacicDllState& state = State();
    const QMutexLocker locker(&state.Lock);
    // Cleared first, so a Setup that throws does not leave the data of an earlier module behind.
    state.DllPath.clear();
    state.DllVersion.clear();
    state.DllDigest.clear();
    const QString tempRoot = GetTempFolder();
    const QString folder = tempRoot + TempFolderPrefix + FormatDateTime(TimeFormat, Now());
    if (!ForceDirectories(tempRoot))
        throw EInnerError(Format(u"create temp dir failed. (%s)", {folder}));
    // A fixed, guessable name in a shared folder could be made beforehand by
    // someone else: the folder gets a unique ending and owner-only rights.
    QTemporaryDir temp(folder + QStringLiteral("-XXXXXX"));
    if (!temp.isValid())
        throw EInnerError(Format(u"create temp dir failed. (%s)", {folder}));
    // From here Cleanup owns the folder instead of temp. The path is recorded at once, so Cleanup
    // finds the folder even when a later step throws.
    temp.setAutoRemove(false);
    state.TempDir = temp.path();

    const QString path = CombinePath(state.TempDir, Ostra18Names::JacicDllName);
    const QByteArray module = ReadResource(Resource);
    if (module.isEmpty() || !SaveNewFile(path, module) || !FileExists(path))
        throw EInnerError(Format(u"extract dll failed. (%s)", {path}));
    const QString version = GetFileVersionInfoValue(path, TVersionInfoKey::FileVersion);
    if (version.isEmpty())
        throw EInnerError(Format(u"dll version not found. (%s)", {path}));
    // Set together, after the last step that reports failure. The digest is taken from the bytes
    // in memory, not from the saved file, so a later change to that file shows up as a mismatch in
    // TDLLUpdater::CopyNewDll.
    state.DllPath = path;
    state.DllVersion = version;
    state.DllDigest = QCryptographicHash::hash(module, QCryptographicHash::Sha256);
}

void TJacicDll::Cleanup() {
    TJacicDllState& state = State();
    const QMutexLocker locker(&state.Lock);
    // QDir takes an empty path for the current directory, so an unset TempDir must not reach
    // removeRecursively.
    if (!state.TempDir.isEmpty() && DirectoryExists(state.TempDir))
        QDir(state.TempDir).removeRecursively();
    state.TempDir.clear();
    state.DllPath.clear();
    state.DllVersion.clear();
    state.DllDigest.clear();
}

QString TJacicDll::TempDir() {
    // The returned copy is made before the locker releases the mutex.
    const QMutexLocker locker(&State().Lock);
    return State().TempDir;
}

QString TJacicDll::DllPath() {
    const QMutexLocker locker(&State().Lock);
    return State().DllPath;
}

QString TJacicDll::DllVersion() {
    const QMutexLocker locker(&State().Lock);
    return State().DllVersion;
}

QByteArray TJacicDll::DllDigest() {
    const QMutexLocker locker(&State().Lock);
    return State().DllDigest;
}
