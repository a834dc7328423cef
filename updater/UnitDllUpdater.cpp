/*
 * Replaces a module file in each queued install on a worker thread. run walks the list that
 * SetTargetApps filled, and UpdateDll takes one install through BackupDll, CopyNewDll and, if the
 * copy throws, RestoreDll. Failures travel as exceptions up to run, which stores the message for
 * the owner to read after the thread has finished. The list has no lock, so it must be filled
 * before the thread starts.
 */
#include "updater/UnitDllUpdater.h"

#include "updater/UnitJacicDll.h"

#include "foundation/UnitAppConfig.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "Log/UnitCorvelLogFile.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "platform/SysUtils.h"
#include "platform/WindowMessages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace {

const QString LogCategory = QStringLiteral("TDLLUpdater");
const QString BackupSubFolder = QStringLiteral("Morvi/JassicDllBackup");
// 64 MiB, or 67,108,864 bytes. CopyNewDll checks it before reading, which bounds the memory one
// module can take.
constexpr qint64 MaxModuleSize = 64 * 1024 * 1024;
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
// An installed module is read by every user of the album program.
constexpr QFile::Permissions InstalledModule = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                               QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;

std::filesystem::path NativePath(const QString& Path) {
    return std::filesystem::path(QFile::encodeName(Path).toStdString());
}

// The version text of a module names a folder: it must stay one plain name.
QString VersionFolderName(const QString& FileVersion) {
    QString name = Trim(FileVersion);
    ReplaceInvalidFileNameChars(name);
    if (!name.isEmpty() && name.count(u'.') == name.size())
        name.fill(u'-');
    return name;
}

// Made when missing; a folder that is a link or belongs to someone else is refused.
bool MakeOwnerOnlyFolder(const QString& Folder) {
    if (!ForceDirectories(Folder))
        return false;
    const QFileInfo info(Folder);
    // The folder may have existed before, so its kind and owner are checked before its rights are
    // narrowed.
    if (info.isSymLink() || !info.isDir() || info.ownerId() != CurrentUserId())
        return false;
    return QFile::setPermissions(Folder, OwnerOnly);
}

// Moves the file, replacing an existing target, and copies when the two lie
// on different volumes.
bool MoveFileReplacing(const QString& From, const QString& To) {
    const std::filesystem::path from = NativePath(From), to = NativePath(To);
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error)
        return true;
    // Only the cross-volume error leads on to the copy; any other failure leaves the source where
    // it was.
    if (error != std::errc::cross_device_link)
        return false;
    // The copy lands beside the target first, so the target is never half written.
    std::filesystem::path part = to;
    part += ".part";
    std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, error);
    // The part file lies in the target's own folder, so this rename stays on one volume and
    // replaces the target in one step.
    if (!error)
        std::filesystem::rename(part, to, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return false;
    }
    // The result is that of deleting the source. If that fails, false is returned although To
    // already holds the copy, and From is still there too.
    return std::filesystem::remove(from, error);
}

} // namespace

TDLLUpdater::TDLLUpdater(QObject* Parent) : TThread(Parent) {}

TDLLUpdater::~TDLLUpdater() {
    // run works on FAppList, so the thread must have ended before the members are destroyed.
    TerminateAndWait();
}

void TDLLUpdater::SetTargetApps(const TOstra18AppArray& AppArray) {
    // Appends to the list, so a second call adds to the first instead of replacing it. Only the
    // status at the time of the call counts.
    for (const auto& item : AppArray)
        if (item->UpdateStatus() == TOstra18UpdateStatus::gusNeedUpdate)
            FAppList.push_back(item.get());
}

QString TDLLUpdater::BackupFolder(const QString& FileVersion) {
    const QString common = GetSpecialFolderPath(TSpecialFolder::CommonAppData);
    if (common.isEmpty())
        return {};
    const QString folder = CombinePath(common, BackupSubFolder);
    // An empty version gives the root folder itself, which is how BackupDll asks for it.
    const QString version = VersionFolderName(FileVersion);
    return version.isEmpty() ? folder : CombinePath(folder, version);
}

void TDLLUpdater::WriteLog(const QString& Text) {
    AddLog(LogCategory, Text);
}

void TDLLUpdater::run() {
    WriteLog(QStringLiteral("started."));
    // No exception may leave a thread function. A failing install throws out of the loop, so those
    // after it are not touched and keep their status.
    try {
        for (TOstra18AppItem* item : FAppList)
            UpdateDll(*item);
    } catch (const std::exception& e) {
        FFailed = true;
        FFailedMsg = Format(u"%s raised : %s", {ExceptionClassName(e), ExceptionMessage(e)});
        AddErrorLog(LogCategory, e);
        return;
    }
    WriteLog(Terminated() ? QStringLiteral("aborted.") : QStringLiteral("finished."));
}

void TDLLUpdater::UpdateDll(TOstra18AppItem& Item) {
    // A stop request takes effect only here, between installs. One that has begun is either
    // completed or taken through the restore before the run ends.
    if (Terminated())
        return;
    WriteLog(Format(u"update : %s", {Item.AppTitle()}));
    try {
        const QString folder = ExtractFilePath(Item.AppExePath());
        if (!DirectoryExists(folder))
            throw EInnerError(Format(u"directory not found : %s", {folder}));
        WriteLog(Format(u"directory : %s", {folder}));
        // The name is appended directly, so this relies on ExtractFilePath keeping the trailing
        // separator.
        const QString dllPath = folder + Ostra18Names::JacicDllName;
        if (!FileExists(dllPath))
            throw EInnerError(Format(u"dll not found : %s", {Ostra18Names::JacicDllName}));
        WriteLog(Format(u"dll found : %s", {Ostra18Names::JacicDllName}));

        // Stands outside the inner try because a failed backup returns no path to restore from.
        // Once it succeeds, the install has no module until CopyNewDll or RestoreDll puts one
        // back.
        const QString backupPath = BackupDll(dllPath);
        try {
            CopyNewDll(dllPath);
            WriteLog(Format(u"copied new dll. (Version : %s)", {TJacicDll::DllVersion()}));
            Item.SetUpdateStatus(TOstra18UpdateStatus::gusJustUpdated);
        } catch (...) {
            // A failing restore replaces the copy's failure: it is the one that matters.
            RestoreDll(backupPath, dllPath);
            throw;
        }
    } catch (...) {
        // Also reached when the folder or the module is not found, so those installs are marked as
        // failed too.
        Item.SetUpdateStatus(TOstra18UpdateStatus::gusUpdateFailed);
        throw;
    }
}

void TDLLUpdater::CopyNewDll(const QString& Target) {
    const QString source = TJacicDll::DllPath();
    if (source.isEmpty())
        throw EInnerError(QStringLiteral("new dll path is empty."));
    if (!FileExists(source))
        throw EInnerError(QStringLiteral("エラー メッセージ"));
    const QString copyFailed = Format(u"copy new dll failed.(%s → %s)", {source, Target});
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxModuleSize)
        throw EInnerError(copyFailed);
    const QByteArray bytes = file.readAll();
    // The copy is made from these very bytes, so nothing can change them after the check.
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != TJacicDll::DllDigest())
        throw EInnerError(Format(u"new dll digest mismatch. (%s)", {source}));
    try {
        WriteNewDll(bytes, Target);
    } catch (const std::exception&) {
        // Whatever WriteNewDll reports is replaced by the one message that names both paths.
        throw EInnerError(copyFailed);
    }
}

void TDLLUpdater::WriteNewDll(const QByteArray& Bytes, const QString& Target) {
    // Made beside the target, so the rename below stays on one volume. The X's are replaced by
    // characters that make the name unique.
    QTemporaryFile temp(Target + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(true);
    // The flush brings out write errors, such as a full disk, that buffering could hide. The
    // rights are widened here because a temporary file starts out readable by its owner only.
    if (!temp.open() || temp.write(Bytes) != Bytes.size() || !temp.flush() ||
        !temp.setPermissions(InstalledModule))
        throw EInnerError(temp.errorString());
    temp.close();
    // Never over a file that appeared in the meantime.
    if (!RenameFile(temp.fileName(), Target))
        throw EInnerError(Format(u"%s exists.", {Target}));
    // Until here a throw deletes the temporary file as temp goes out of scope. Now the file has
    // become the target and there is nothing to remove.
    temp.setAutoRemove(false);
}

QString TDLLUpdater::BackupDll(const QString& DllPath) {
    if (GetSpecialFolderPath(TSpecialFolder::CommonAppData).isEmpty())
        throw EInnerError(QStringLiteral("get common app data path failed."));
    // Read before the move, while the module is still at DllPath. The version names the folder, so
    // a later backup of the same version replaces the earlier one.
    const QString folder = BackupFolder(GetFileVersionInfoValue(DllPath, TVersionInfoKey::FileVersion));
    // The backups are kept where only this user may reach them.
    const QString backupRoot = BackupFolder(QString());
    // The root comes first: making the inner folder alone would create the root on the way without
    // narrowing its rights.
    if (!MakeOwnerOnlyFolder(backupRoot) || !MakeOwnerOnlyFolder(folder))
        throw EInnerError(Format(u"create dir failed. (%s)", {folder}));
    const QString backupPath = CombinePath(folder, ExtractFileName(DllPath));
    if (!MoveFileReplacing(DllPath, backupPath))
        throw EInnerError(Format(u"move file failed. (%s → %s)", {DllPath, backupPath}));
    return backupPath;
}

void TDLLUpdater::RestoreDll(const QString& BackupPath, const QString& DllPath) {
    // Replaces whatever lies at DllPath by then.
    if (!MoveFileReplacing(BackupPath, DllPath))
        throw EInnerError(Format(u"restore dll failed. (%s → %s)", {BackupPath, DllPath}));
    WriteLog(Format(u"restore dll successed. (%s → %s)", {BackupPath, DllPath}));
}
