#pragma once
// The transfer of downloaded updates to the tablet: the tablet app packages
// and the blackboard templates, in the folder layout of the tablet's
// generation, after a check that the tablet has room for them. Each routine
// opens its own storage for the device; files downloaded to the PC are
// deleted once they have been handled, sent or not. Runs on the caller's
// thread and reports its percent after each item.

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TUpdaterInfo;
class TTmplInfo;
class TWPDStorage;

TARVISOL_EXCEPTION(EFirstMenuFormError, Exception);
// The second-generation app packages are on the tablet, but the file that
// hands them over to the tablet app could not be written or sent.
TARVISOL_EXCEPTION(EUpdateHandOverError, EFirstMenuFormError);

using TSendPercentProc = std::function<void(int APercent)>;

class TPadUpdateSender {
public:
    TPadUpdateSender() = delete;

    static bool CheckFreeSpaceForApps(const TUpdaterInfo& AInfo, const QString& ADevicePnpId, bool AIsPad3);
    static bool CheckFreeSpaceForTmpls(const TUpdaterInfo& AInfo, const QString& ADevicePnpId, bool AIsPad3);
    // The bytes to send: downloaded packages whose file is there; every file
    // directly inside each template's download folder.
    static int64_t AppsSize(const TUpdaterInfo& AInfo);
    static int64_t TmplsSize(const TUpdaterInfo& AInfo);

    // The number of apps (templates) sent; every app that reached the tablet
    // is marked Updated. SendAppsToPad2 raises EUpdateHandOverError when the
    // apps went but their hand-over file did not.
    static int SendAppsToPad2(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                              const TSendPercentProc& APercent);
    static int SendAppsToPad3(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                              const TSendPercentProc& APercent);
    static int SendTmplsToPad2(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                               const TSendPercentProc& APercent);
    static int SendTmplsToPad3(TUpdaterInfo& AInfo, const QString& ADevicePnpId,
                               const TSendPercentProc& APercent);

    // One template into its id folder under AParentFolderId; false when it
    // did not reach the tablet whole (the failure is logged, never raised).
    static bool SendTmpl(TWPDStorage& AStorage, const QString& AParentFolderId, const TTmplInfo& ATmpl);
    // Stores the update XML text as uploadedFiles.xml and sends it into the
    // folder; EUpdateHandOverError when that fails, EFirstMenuFormError when
    // the tablet cannot be connected.
    static void SendUpdateXml(const QString& AXmlText, const QString& ADevicePnpId, const QString& AFolderId);
};

// Deletes every file and, recursively, every sub-folder of AFolder, and the
// folder itself when asked; links are removed, never followed. Whether all went.
bool DeleteFolderTree(const QString& AFolder, bool ARemoveFolder);
// The paths of the files directly inside a folder, sorted by name.
QStringList ListFolderFiles(const QString& AFolder);
// The sum of the sizes of the files directly inside; 0 for a missing folder.
int64_t GetFolderFilesSize(const QString& AFolder);
