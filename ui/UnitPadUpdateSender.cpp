/*
 * Copies downloaded app packages and blackboard templates to the tablet over WPD. A transfer opens
 * the storage, finds or creates the target folder, sends the items one after another with a
 * percent report, and ends with a small closing file: XML or JSON for apps, a revision for
 * templates. Local copies are deleted once their sending was tried, so the free-space checks,
 * which measure those copies, must run before a transfer. SendApks marks what it sent, and
 * SendAppsToPad3 builds its JSON from these marks. Missing target folders and failed app closing
 * files throw, whereas a template that fails is left out of the returned count.
 */
#include "ui/UnitPadUpdateSender.h"

#include "ui/UnitFirstMenuRules.h"

#include "foundation/UnitAppConfig.h"
#include "foundation/UnitWinInetUtils.h"
#include "padlink/UnitPad3ActionJson.h"
#include "padlink/UnitPadVersionInfo.h"
#include "padlink/UnitUpdaterInfo.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "WPD/WPDUtils.h"
#include "platform/CodePage.h"
#include "platform/DebugOutput.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <memory>

namespace {

const QString LogCategory = QStringLiteral("TFirstMenuForm");
const QString Pad2Root = QStringLiteral("TarvisolPad");
const QString Pad2UpdateFolder = QStringLiteral("Update");
const QString Pad3Root = QStringLiteral("tarvisol");
const QString Pad3ConnectFolder = QStringLiteral("connect");
const QString Pad2TmplRoot = QStringLiteral("DCIM");
const QString Pad2CameraFolder = QStringLiteral("TarvCamera");
// The two generations spell this folder with different case, so the names are kept apart.
const QString Pad2TmplFolder = QStringLiteral(".kokubanTmpl");
const QString Pad3TmplFolder = QStringLiteral(".kokubantmpl");
const QString RevisionFileName = QStringLiteral("revision");
const QString UploadXmlName = QStringLiteral("uploadedFiles.xml");
const QString ActionStartName = QStringLiteral("action_start.json");

// An opened storage of the device, or EFirstMenuFormError.
std::unique_ptr<TWPDStorage> OpenStorage(const QString& ADevicePnpId) {
    auto storage = std::make_unique<TWPDStorage>(ADevicePnpId);
    if (!storage->Connect())
        throw EFirstMenuFormError(QStringLiteral("connect failed."));
    return storage;
}

// Looking first lets a repeated transfer reuse the folder. The result is empty when creating gave
// no id, which the callers test for.
QString FindOrCreate(TWPDStorage& AStorage, const QString& AParentId, const QString& AName) {
    QString id = AStorage.FindSubFolderId(AParentId, AName);
    if (id.isEmpty())
        id = AStorage.CreateNewFolder(AParentId, AName);
    return id;
}

// Used before a file of the same name is sent, so that the new one replaces the old. A file that
// is not there is no error.
void DeleteTabletFile(TWPDStorage& AStorage, const QString& AFolderId, const QString& AName) {
    const QString id = AStorage.FindSubFileId(AFolderId, AName);
    if (!id.isEmpty())
        AStorage.Delete(id, false);
}

bool SendBytes(TWPDStorage& AStorage, const QString& AFolderId, const QString& AName,
               const QByteArray& ABytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(ABytes);
    // Writing leaves the position at the end, so the stream is rewound before it is handed over
    // for reading.
    stream.SetPosition(0);
    return AStorage.SendStream(AFolderId, AName, &stream);
}

bool LocalFileThere(const QString& APath) {
    return !APath.isEmpty() && QFileInfo(APath).isFile();
}

void ReportPercent(const TSendPercentProc& APercent, int AIndex, int ACount) {
    // The index counts from 0, so the first of four items reports 1 of 4 and the last 4 of 4.
    if (APercent)
        APercent(RoundPercent(AIndex + 1, ACount));
}

// Step 2 of both app transfers: each downloaded package into the folder.
int SendApks(TUpdaterInfo& AInfo, TWPDStorage& AStorage, const QString& AFolderId, bool AReplaceSameName,
             const TSendPercentProc& APercent) {
    const std::vector<TApkInfo*> apks = AInfo.GetAllApkInfos();
    int sent = 0;
    for (int i = 0; i < int(apks.size()); ++i) {
        TApkInfo* apk = apks[size_t(i)];
        const QString path = apk->DownloadPath();
        // A package that was not downloaded, or whose file is gone, is skipped, but the report
        // below still counts it, so the progress reaches the end.
        if (apk->Downloaded() && LocalFileThere(path)) {
            // The package is handled once, sent or not.
            const auto remove = qScopeGuard([&] { QFile::remove(path); });
            if (AReplaceSameName)
                DeleteTabletFile(AStorage, AFolderId, apk->ApkFileName());
            if (AStorage.SendFile(AFolderId, path)) {
                // SendAppsToPad3 later picks the packages for its JSON by this mark.
                apk->SetUpdated(true);
                ++sent;
            } else {
                AddLog(LogCategory, Format(u"send %s is failed.", {apk->ApkFileName()}));
            }
        }
        ReportPercent(APercent, i, int(apks.size()));
    }
    return sent;
}

// Step 2 and 3 of both template transfers.
int SendTmpls(TUpdaterInfo& AInfo, TWPDStorage& AStorage, const QString& AFolderId,
              const TSendPercentProc& APercent) {
    const std::vector<TTmplInfo*> tmpls = AInfo.GetAllTmplInfos();
    int sent = 0;
    for (int i = 0; i < int(tmpls.size()); ++i) {
        const TTmplInfo* tmpl = tmpls[size_t(i)];
        const QString folder = tmpl->DownloadDirectory();
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            // The guard clears the download folder when this block is left, whether the template
            // was sent or not. It must not run before SendTmpl, which reads the files from there.
            const auto remove = qScopeGuard([&] { DeleteFolderTree(folder, true); });
            if (TPadUpdateSender::SendTmpl(AStorage, AFolderId, *tmpl))
                ++sent;
        }
        ReportPercent(APercent, i, int(tmpls.size()));
    }
    // The list's revision is renewed only when every template is there.
    if (sent > 0 && sent == int(tmpls.size())) {
        // With two of three templates sent this block is skipped and the tablet keeps its former
        // list revision; with three of three it is replaced. The test for more than 0 keeps an
        // empty list out, where 0 sent would equal 0 templates. A failed send here is logged and
        // does not change the returned count.
        DeleteTabletFile(AStorage, AFolderId, RevisionFileName);
        const QByteArray revision = UnicodeToAnsi(QString::number(AInfo.TmplListRevision()));
        if (!SendBytes(AStorage, AFolderId, RevisionFileName, revision))
            AddLog(LogCategory, QStringLiteral("send revision is failed."));
    }
    return sent;
}

} // namespace

// Uses the same test as SendApks, so the sum covers just the packages that would be sent. After a
// transfer it gives 0 for those, because their local files are gone.
int64_t TPadUpdateSender::AppsSize(const TUpdaterInfo& AInfo) {
    int64_t size = 0;
    for (const TApkInfo* apk : AInfo.GetAllApkInfos())
        if (apk->Downloaded() && LocalFileThere(apk->DownloadPath()))
            size += QFileInfo(apk->DownloadPath()).size();
    return size;
}

int64_t TPadUpdateSender::TmplsSize(const TUpdaterInfo& AInfo) {
    // A template without a download folder adds 0, since listing an empty or missing folder gives
    // no files.
    int64_t size = 0;
    for (const TTmplInfo* tmpl : AInfo.GetAllTmplInfos())
        size += GetFolderFilesSize(tmpl->DownloadDirectory());
    return size;
}

bool TPadUpdateSender::CheckFreeSpaceForApps(const TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                                             bool AIsPad3) {
    const TWPDStorageInfo storage = TWPDStorage::GetWpdStorageInfo(ADevicePnpId);
    // The sum does not allow for old files that the transfer deletes first. By the header's rule,
    // 1.5 GiB free and 0.5 GiB to send leaves exactly 1 GiB, which is not enough for a
    // second-generation tablet.
    return FirstMenuRules::EnoughFreeSpace(storage.FFreeSpace, AppsSize(AInfo), AIsPad3);
}

bool TPadUpdateSender::CheckFreeSpaceForTmpls(const TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                                              bool AIsPad3) {
    const TWPDStorageInfo storage = TWPDStorage::GetWpdStorageInfo(ADevicePnpId);
    return FirstMenuRules::EnoughFreeSpace(storage.FFreeSpace, TmplsSize(AInfo), AIsPad3);
}

int TPadUpdateSender::SendAppsToPad2(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                                     const TSendPercentProc& APercent) {
    const auto storage = OpenStorage(ADevicePnpId);
    const QString rootId = storage->FindRootFolderId(Pad2Root);
    // The root folder is looked up but not created: without it the transfer stops, while the
    // Update folder below may be made on demand.
    if (rootId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("get TarvisolPad FolderId is failed."));
    const QString updateId = FindOrCreate(*storage, rootId, Pad2UpdateFolder);
    if (updateId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("get Update FolderId is failed."));
    // Empties the folder before sending, so packages of an earlier run do not mix with the new
    // ones. This is why SendApks is told not to look for files of the same name.
    for (const auto& object : storage->ListupObjects(updateId))
        storage->Delete(object->ObjectId(), true);
    const int sent = SendApks(AInfo, *storage, updateId, false, APercent);
    // The XML follows the packages it goes with, and none is sent when no package arrived. If it
    // fails, the exception leaves the packages on the tablet and their local copies already
    // deleted.
    if (sent > 0)
        SendUpdateXml(AInfo.UpdateXmlText(), ADevicePnpId, updateId);
    return sent;
}

int TPadUpdateSender::SendAppsToPad3(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                                     const TSendPercentProc& APercent) {
    const auto storage = OpenStorage(ADevicePnpId);
    const QString rootId = storage->FindRootFolderId(Pad3Root);
    if (rootId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("get Tarvisol folder id failed."));
    const QString connectId = FindOrCreate(*storage, rootId, Pad3ConnectFolder);
    if (connectId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("get Connect FolderId is failed."));
    // This folder is not emptied, so SendApks is told to delete a package of the same name before
    // it sends the new one.
    const int sent = SendApks(AInfo, *storage, connectId, true, APercent);
    // Returns before the action file is touched, so one from an earlier transfer stays as it was.
    if (sent == 0)
        return 0;
    std::vector<TPad3SentApk> apks;
    for (const TApkInfo* apk : AInfo.GetAllApkInfos()) {
        if (!apk->Updated())
            continue;
        // The local package has been deleted by now. That does no harm, because fileName() takes
        // the name from the path text without needing the file.
        TPad3SentApk entry{QFileInfo(apk->DownloadPath()).fileName(), {}};
        for (const TDipendentInfo* dependency : apk->GetDipendentInfoArray())
            entry.DependentApps.push_back({dependency->PackageName(), dependency->VersionCode()});
        apks.push_back(std::move(entry));
    }
    // The old action file goes first and the new one is sent last, when the packages it names are
    // already in the folder.
    DeleteTabletFile(*storage, connectId, ActionStartName);
    if (!TPad3ActionJson::Send(*storage, connectId, ActionStartName, *TPad3ActionJson::UpdateStart(apks)))
        throw EPadVersionInfoError(QStringLiteral("send action_start.json failed."));
    return sent;
}

int TPadUpdateSender::SendTmplsToPad2(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                                      const TSendPercentProc& APercent) {
    const auto storage = OpenStorage(ADevicePnpId);
    const QString rootId = storage->FindRootFolderId(Pad2TmplRoot);
    if (rootId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("get TarvisolPad FolderId is failed."));
    const QString cameraId = FindOrCreate(*storage, rootId, Pad2CameraFolder);
    // Without a camera folder there is no parent to search, so the id stays empty and the one test
    // below covers both failures.
    const QString tmplsId = cameraId.isEmpty() ? QString() : FindOrCreate(*storage, cameraId, Pad2TmplFolder);
    if (tmplsId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("create tmpls folder id failed."));
    return SendTmpls(AInfo, *storage, tmplsId, APercent);
}

int TPadUpdateSender::SendTmplsToPad3(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                                      const TSendPercentProc& APercent) {
    const auto storage = OpenStorage(ADevicePnpId);
    const QString rootId = storage->FindRootFolderId(Pad3Root);
    if (rootId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("get Tarvisol folder id failed."));
    // Here the template folder lies directly under the root, with no camera folder between as on
    // the second generation.
    const QString tmplsId = FindOrCreate(*storage, rootId, Pad3TmplFolder);
    if (tmplsId.isEmpty())
        throw EPadVersionInfoError(QStringLiteral("create tmpls folder id failed."));
    return SendTmpls(AInfo, *storage, tmplsId, APercent);
}

// Sends one template into a subfolder named by its id. A std::exception on the way is logged and
// turned into false, so SendTmpls goes on with the next template and withholds the list's
// revision.
bool TPadUpdateSender::SendTmpl(TWPDStorage& AStorage, const QString& AParentFolderId,
                                const TTmplInfo& ATmpl) {
    if (!ATmpl.Downloaded())
        return false;
    try {
        const QString folderId = FindOrCreate(AStorage, AParentFolderId, ATmpl.TmplIdText());
        if (folderId.isEmpty())
            throw EFirstMenuFormError(QStringLiteral("can not create tmplId folder."));
        QString revisionPath;
        const auto send = [&](const QString& path) {
            const QString name = QFileInfo(path).fileName();
            DeleteTabletFile(AStorage, folderId, name);
            // Throwing ends the whole template: the remaining files and its revision are not sent,
            // while files sent before stay on the tablet.
            if (!AStorage.SendFile(folderId, path))
                throw EFirstMenuFormError(Format(u"send %s is failed.(%s)", {name, path}));
        };
        for (const QString& path : ListFolderFiles(ATmpl.DownloadDirectory())) {
            // Holds the revision back wherever it comes in name order: a.png, revision, z.png are
            // sent as a.png, z.png, revision.
            if (QFileInfo(path).fileName().compare(RevisionFileName, Qt::CaseInsensitive) == 0)
                revisionPath = path;
            else
                send(path);
        }
        // The tablet takes a template as complete once its revision is there.
        if (!revisionPath.isEmpty())
            send(revisionPath);
        return true;
    } catch (const std::exception& e) {
        OutputDebugString(QStringLiteral("TFirstMenuForm.SendTmpl is failed."));
        AddErrorLog(QStringLiteral("TFirstMenuForm.SendTmpl"), e);
        return false;
    }
}

void TPadUpdateSender::SendUpdateXml(const QString& AXmlText, const QString& ADevicePnpId,
                                     const QString& AFolderId) {
    QDomDocument document;
    // Parsing first means that broken XML stops here, before a file is written or the tablet is
    // contacted.
    if (!document.setContent(AXmlText))
        throw EUpdateHandOverError(QStringLiteral("load uploadedFiles.xml failed."));
    const QString path = CombinePath(GetUpdaterFolder(), UploadXmlName);
    // Declared before the save, so the local file is removed on each way out, including a save
    // that failed halfway or an exception while sending.
    struct TRemove {
        QString Path;
        ~TRemove() { QFile::remove(Path); }
    } remove{path};
    QString error;
    if (!SaveWholeFile(path, document.toByteArray(), &error))
        throw EUpdateHandOverError(Format(u"save %s is failed.(%s)", {UploadXmlName, error}));
    // Opens a connection of its own beside the one SendAppsToPad2 still holds. A failed connect
    // raises EFirstMenuFormError, not EUpdateHandOverError, so a caller can tell a lost tablet
    // from a refused file.
    const auto storage = OpenStorage(ADevicePnpId);
    bool sent = false;
    try {
        sent = storage->SendFile(AFolderId, path);
    } catch (const EWPDUtilError& e) {
        // The tablet refused the file; one that is gone raises on as a storage error.
        throw EUpdateHandOverError(Format(u"send %s is failed.(%s : %s)",
                                          {UploadXmlName, ExceptionClassName(e), ExceptionMessage(e)}));
    }
    // SendFile can fail by returning false as well as by throwing; both end in the same exception
    // type.
    if (!sent)
        throw EUpdateHandOverError(Format(u"send %s is failed.(%s)", {UploadXmlName, path}));
}

// Deletes the contents of a folder, and the folder itself when ARemoveFolder is set; subfolders go
// in both cases. True means that nothing is left to delete, so a path that does not exist gives
// true.
bool DeleteFolderTree(const QString& AFolder, bool ARemoveFolder) {
    const QFileInfo info(AFolder);
    // A link is not followed: with ARemoveFolder the link itself is removed and its target stays.
    // A plain file is left alone and gives false.
    if (!info.isDir() || info.isSymLink())
        return ARemoveFolder && info.isSymLink() ? QFile::remove(AFolder) : !info.exists();
    bool done = true;
    const QDir dir(AFolder);
    // Hidden and system entries must be listed too, because rmdir removes only empty folders and
    // would fail on one left behind.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as an entry and not walked into, which keeps the deletion
        // inside the tree. In both branches "done" stands on the right of &&, so after one failure
        // the remaining entries are still tried.
        if (entry.isDir() && !entry.isSymLink())
            done = DeleteFolderTree(entry.filePath(), true) && done;
        else
            done = QFile::remove(entry.filePath()) && done;
    }
    if (ARemoveFolder)
        done = QDir().rmdir(AFolder) && done;
    return done;
}

QStringList ListFolderFiles(const QString& AFolder) {
    QStringList files;
    // QDir takes an empty path as the current directory, so without this test the program would
    // list, measure or send unrelated files.
    if (AFolder.isEmpty())
        return files;
    const QDir dir(AFolder);
    // Lists one level, sorted by name; subfolders and links are left out.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!entry.isSymLink())
            files << entry.filePath();
    return files;
}

int64_t GetFolderFilesSize(const QString& AFolder) {
    int64_t size = 0;
    // Measures the same list that SendTmpl sends, so the free-space check and the transfer agree
    // on the files.
    for (const QString& path : ListFolderFiles(AFolder))
        size += QFileInfo(path).size();
    return size;
}
