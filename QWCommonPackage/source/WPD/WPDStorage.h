#pragma once
// The tablet storage: the one object through which a job reads and writes the
// tablet's storage. Each job makes its own TWPDStorage on its worker thread,
// connects it, finds (or makes) its folders by name, transfers and frees it.
// Every instance operation holds the storage's lock for its whole run.

#include "WPD/WPDUtils.h"

#include <QRecursiveMutex>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

enum class TWPDObjectType { wotUnknown, wotFolder, wotImage, wotAnother };

// One object on the tablet.
class TWPDObject {
public:
    TWPDObject(const QString& AObjectId, const TSimpleWpdContentRecord& CRec);

    const QString& ObjectId() const { return FObjectId; }
    const QString& OriginalName() const { return FOriginalName; } // the file name as the device stores it
    const QString& ObjectName() const { return FObjectName; }     // the display name
    TWPDObjectType ObjectType() const { return FObjectType; }
    int64_t Size() const { return FSize; }
    TDateTime Date() const { return FDate; }
    bool IsFolder() const { return FObjectType == TWPDObjectType::wotFolder; }
    bool IsImageFile() const { return FObjectType == TWPDObjectType::wotImage; }

private:
    QString FObjectId;
    QString FOriginalName;
    QString FObjectName;
    TWPDObjectType FObjectType;
    int64_t FSize;
    TDateTime FDate;
};

// The caller owns the elements.
using TWPDObjectArray = std::vector<std::unique_ptr<TWPDObject>>;

struct TWPDStorageInfo {
    int64_t FCapacity = 0;
    int64_t FFreeSpace = 0;
    bool FDone = false; // a fixed-RAM storage was found and read
};

TARVISOL_EXCEPTION(EWPDStorageError, Exception);
TARVISOL_EXCEPTION(EWPDStorageAnalize, EWPDStorageError);

// Progress states the tablet jobs report to their callbacks.
enum class TWPDCallbackType { wctStarted, wctInterim, wctAborted, wctFailed, wctFinished };

class TWPDStorage {
public:
    explicit TWPDStorage(const QString& ADevicePnpId);
    // Waits for a running operation, then releases the device.
    virtual ~TWPDStorage();
    TWPDStorage(const TWPDStorage&) = delete;
    TWPDStorage& operator=(const TWPDStorage&) = delete;

    // Opens the device for reading and writing once; a device that does not
    // open raises EWPDStorageError with the opening's text, the storage error
    // every caller turns into its lost-tablet state. Gives Connected.
    bool Connect();
    bool Connected();

    // These raise EWPDStorageError "device not connected." before a successful Connect.
    QString FindRootFolderId(const QString& AFolderName);
    QString FindSubFolderId(const QString& AParentFolderId, const QString& AFolderName);
    QString FindSubFileId(const QString& AParentFolderId, const QString& AFileName);
    // The child folder (file) of exactly that name, letter case included.
    QString FindSubFolderIdExact(const QString& AParentFolderId, const QString& AFolderName);
    QString FindSubFileIdExact(const QString& AParentFolderId, const QString& AFileName);
    // Leaves out what cut-off sends left (see SendStream).
    TWPDObjectArray ListupObjects(const QString& AParentFolderId);
    QString CreateNewFolder(const QString& AParentFolderId, const QString& ANewFolderName);
    QString CreateNewRootFolder(const QString& ANewFolderName);
    QString DeviceSerial();
    // A send goes to the tablet under a temporary name (TemporarySendName) and
    // takes its own name only once the tablet has confirmed every byte, so a
    // send cut off by unplugging leaves nothing under the name the tablet app
    // reads. The first send into a folder on each connection removes what
    // earlier cut-off sends left there. A tablet that does not let a name
    // change gets its files under their own names at once.
    bool SendFile(const QString& APairentFolderID, const QString& ASourceFilePath);
    bool SendStream(const QString& APairentFolderID, const QString& ADestFileName, TStream* ST);

    // These give false on an unconnected storage; GetFile then leaves the stream alone.
    // True when every byte of the object reached RetStream; a failed read leaves
    // the stream as it was.
    bool GetFile(const QString& AObjectId, TStream& RetStream);
    // The object's first ACount bytes (all of it when shorter) through a
    // partial read, without the rest; false when the read failed.
    bool GetFileHead(const QString& AObjectId, int64_t ACount, QByteArray& RetHead);
    bool Delete(const QString& AObjectID, bool Recursive);
    bool Rename(const QString& AObjectId, const QString& ANewName);

    // Each opens the device for itself.
    static bool CheckDeviceHasDCIMFolder(const QString& ADevicePnpId, const QString& AFolderName);
    static TWPDStorageInfo GetWpdStorageInfo(const QString& ADevicePnpId);
    static void GetModelAndSerial(const QString& ADevicePnpId, QString& AModel, QString& ASerial);
    static TWPDDeviceInfoRec GetDeviceInfo(const QString& ADevicePnpId);
    static TWPDDeviceInfoRec FindDeviceFromModelName(const QString& AModelName);

    // The one way from a tablet name to a file name on the PC: a PC path is
    // never built from a tablet name directly, since the tablet stores any name
    // its apps give (a folder tablet even shows "..%2F..%2Fx" as "../../x").
    // The rule: every "/" and "\", every control character (U+0000 to U+001F,
    // U+007F to U+009F) and every unpaired surrogate becomes "_"; a name that is
    // then empty becomes "_", and "." or ".." has its dots turned into "_". So
    // the result is one plain file name, never a path, the same every time for
    // the same tablet name; other names pass unchanged.
    static QString PlainFileName(const QString& ATabletName);

    // The name a file travels under while it is sent: ".tarvisol-sending-"
    // followed by its own name. The tablet app and our own readers ignore such
    // objects.
    static QString TemporarySendName(const QString& AFileName);
    static bool IsTemporarySendName(const QString& AName);

private:
    TPortableDeviceContent* RequireContent();
    bool SendUnderTemporaryName(TPortableDeviceContent* AContent, const QString& AParentFolderId,
                                const QString& AFileName, TStream* ASource);
    void RemoveLeftoverSends(TPortableDeviceContent* AContent, const QString& AParentFolderId);

    QRecursiveMutex FLock;
    QString FDevicePnpId;
    TPortableContentPtr FContent;
    QSet<QString> FSweptFolders; // folders whose leftovers this connection removed
    bool FNamesFixed = false;    // the tablet does not let a sent file's name change
};

// The transfers with bounded retries, logged under "TWPDStorageUtils".
class TWPDStorageUtils {
public:
    TWPDStorageUtils() = delete;

    // Each retry starts from where the stream stood before the first attempt.
    static bool GetFile(TWPDStorage& AWPDStorage, const QString& AFileId, TStream& RetStream,
                        int ARetryCount);
    static bool SendStream(TWPDStorage& AWPDStorage, const QString& AParentFolderId,
                           const QString& ADestFileName, TStream* SourceStream, int ARetryCount);
    static bool SendFile(TWPDStorage& AWPDStorage, const QString& AParentFolderId,
                         const QString& ASourceFilePath, int ARetryCount);

    // Tests replace the wait between attempts; an empty function restores it.
    using TSleepProc = std::function<void(unsigned milliseconds)>;
    static void SetSleepProcForTesting(TSleepProc Proc);
};
