#pragma once
// The portable-device utilities: stateless class functions that open a device by
// its PnP id, list, find, read, write, create, delete and rename its objects and
// read device and storage properties. The storage facade (TWPDStorage) is their
// only caller and serialises the calls on one content.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/PortableDevice.h"
#include "platform/Stream.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

enum class TWpdContentType { wctUnknown, wctFolder, wctImage, wctAnother };

// One object's properties; all zero when they could not be read.
struct TSimpleWpdContentRecord {
    TWpdContentType FContentType = TWpdContentType::wctUnknown;
    int64_t FSize = 0;
    TDateTime FDate = 0;
    QString FOriginalName;
    QString FObjectName;
};

struct TWPDDeviceInfoRec {
    QString FPnpId;
    QString FModel;
    QString FSerialNumber;
    QString FFriendlyName;
};

TARVISOL_EXCEPTION(EWPDUtilError, Exception);

// The open content of a device.
using TPortableContentPtr = std::shared_ptr<TPortableDeviceContent>;

class TWPDUtils {
public:
    TWPDUtils() = delete;

    // Raises EWPDUtilError "TWPDUtils.GetPortableDeviceContent is failed.(...)".
    static TPortableContentPtr GetPortableDeviceContent(const QString& DevicePnpId, bool ReadOnly);
    // Clears List and adds the children's ids in device order; gives their number.
    static int ListupSubObjectIds(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                  QStringList& List);
    // Raises only when the content type cannot be read.
    static TSimpleWpdContentRecord GetSimpleContentRecord(const QString& ObjectId,
                                                          TPortableDeviceContent* pContent);
    static TWpdContentType GetContentType(const QString& ObjectId, TPortableDeviceContent* pContent);

    // The first child folder (file) in device order whose name matches without
    // regard to case; empty when none.
    static QString FindSubFolderId(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                   const QString& FolderName);
    static QString FindSubFileId(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                 const QString& FileName);
    // The same, matching the name in letter case too.
    static QString FindSubObjectIdExact(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                        const QString& Name, bool Folder);
    // The first fixed-RAM storage, and a folder in it.
    static QString GetRootId(TPortableDeviceContent* pContent);
    static QString FindRootFolderId(TPortableDeviceContent* pContent, const QString& FolderName);
    static QString GetDeviceDCIMFolderID(const QString& DevicePnpId, const QString& FolderName);
    static bool CheckDeviceHasDCIMFolder(const QString& DevicePnpId, const QString& FolderName);

    // True once the device has confirmed the whole object; NewObjectId (when
    // given) then names it. A failed send leaves no object of its own behind
    // where the device lets it be deleted.
    static bool SendStream(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                           TStream* SourceStream, const QString& FileName, QString* NewObjectId = nullptr);
    static bool SendFile(const QString& ParentObjectId, TPortableDeviceContent* pContent,
                         const QString& FilePath);
    // Appends the object's data to TargetStream; true when every byte of the
    // object came. On failure the stream is cut back to where it was.
    static bool GetFile(TPortableDeviceContent* pContent, const QString& ObjectId, TStream& TargetStream);

    // The new folder's id; empty on failure.
    static QString CreateNewFolder(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                   const QString& FolderName);
    static QString CreateNewRootFolder(TPortableDeviceContent* pContent, const QString& FolderName);
    static bool Delete(TPortableDeviceContent* pContent, const QString& ObjectId, bool Recursive);
    static bool Move(TPortableDeviceContent* pContent, const QString& ObjectId, const QString& DestFolderId);
    // Only when the device lets the file name be changed.
    static bool Rename(TPortableDeviceContent* pContent, const QString& ObjectId, const QString& NewName);

    static TWPDDeviceInfoRec GetDeviceInfo(TPortableDeviceContent* pContent);
    static TWPDDeviceInfoRec GetDeviceInfo(const QString& DevicePnpId);
    static QString FindDevicePnpID(const QString& FriendlyNamePart, const QString& FolderName);
    static QString FindDevicePnpIDFromName(const QString& FriendlyNamePart);
    static TWPDDeviceInfoRec FindDeviceFromModelName(const QString& ModelNamePart);
    static QString GetFriendlyNameEx(const QString& DevicePnpId);

private:
    static uint32_t GetStorageType(TPortableDeviceContent* pContent, const QString& ObjectId);
    static QString GetFriendlyName(const QString& DevicePnpId);
    // The first child in device order that is (or is not) a folder and has the
    // name (with ExactCase, in the same letter case).
    static QString FindChild(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                             const QString& Name, bool Folder, bool ExactCase = false);
    static bool InportStream(TPortableDeviceContent* pContent, const QString& ObjectId,
                             TStream& TargetStream);
};

// Where a stream stood, to put it back after a failed read.
class TStreamMark {
public:
    explicit TStreamMark(TStream& Stream);
    // Rewinds to the mark and cuts off what was written after it.
    void Restore();

private:
    TStream& FStream;
    int64_t FPosition;
    int64_t FSize;
};
