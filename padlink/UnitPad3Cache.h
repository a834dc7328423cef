#pragma once
// The photo cache of third-generation tablets: per tablet, which photos of
// which kouji and photo folder have been copied to the PC and which are no
// kouji photos, so that a later import fetches only what is new. One binary
// file per tablet in the data folder's Cache folder, named by the tablet's
// serial. Each object guards its own lists and fields with its own lock.
//
// The file (little-endian; string16 = int32 count of UTF-16 units and the
// units, string8 = int32 byte count and UTF-8 bytes, dates = OLE Automation
// doubles):
//   "Pad3Data" 00 00, int32 1, int32 kouji count, the koujis;
//   kouji: int32 1, int32 reference number, string16 name, int32 folder count, the folders;
//   folder: int32 1, string16 name, int32 photo count, the photos (TPad3ImageCache).

#include "padlink/UnitPad3ImageCache.h"

#include <QRecursiveMutex>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TWPDStorage;

// One photo folder under a kouji's "pic" folder.
class TPad3FolderCache {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    explicit TPad3FolderCache(const QString& AFolderName);
    // Reads one record; raises like LoadFromStream.
    explicit TPad3FolderCache(TStream& ST);
    TPad3FolderCache(const TPad3FolderCache&) = delete;
    TPad3FolderCache& operator=(const TPad3FolderCache&) = delete;

    void SaveToStream(TStream& ST);
    // A record of another version raises EInnerError "unknown data version %d".
    void LoadFromStream(TStream& ST);
    void Clear();

    // Refreshes the live photos from the tablet folder ObjectId: every image
    // file named ".jpg", ".jpeg" or ".jpe" is found (or made) by its name, date
    // and size; photos no longer there move to the deleted list. The photos
    // in listing order; the cache keeps them.
    std::vector<TPad3ImageCache*> SearchImages(TWPDStorage& AWPDStorage);

    QString FolderName() const;
    QString ObjectId() const;
    void SetObjectId(const QString& Value);
    bool Exists() const;
    void SetExists(bool Value);
    // The live photos in the cache's order (size, date, name).
    std::vector<TPad3ImageCache*> Images() const;
    int DeletedImageCount() const;

private:
    TPad3ImageCache* FindOrAddImage(const QString& AName, int64_t ASize, TDateTime AModified);

    mutable QRecursiveMutex FLock;
    std::vector<std::unique_ptr<TPad3ImageCache>> FImages;
    std::vector<std::unique_ptr<TPad3ImageCache>> FDeletedImages;
    QString FFolderName;
    QString FObjectId;
    bool FExists = false;
};

// One kouji of the tablet.
class TPad3KoujiCache {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    TPad3KoujiCache(const QString& AKoujiName, int32_t AReferenceNumber);
    explicit TPad3KoujiCache(TStream& ST);
    TPad3KoujiCache(const TPad3KoujiCache&) = delete;
    TPad3KoujiCache& operator=(const TPad3KoujiCache&) = delete;

    void SaveToStream(TStream& ST);
    // A record of another version raises EInnerError "unknown data version %d".
    void LoadFromStream(TStream& ST);
    void Clear();

    // Refreshes the live photo folders from the children of AFolderId (the
    // kouji's "pic" folder); folders no longer there move to the deleted list.
    // The folders in listing order; the cache keeps them.
    std::vector<TPad3FolderCache*> SearchSubFolders(TWPDStorage& AWDStorage, const QString& AFolderId);

    QString KoujiName() const;
    int32_t ReferenceNumber() const;
    bool Exists() const;
    void SetExists(bool Value);
    std::vector<TPad3FolderCache*> Folders() const;

private:
    TPad3FolderCache* FindOrAddFolder(const QString& AFolderName);

    mutable QRecursiveMutex FLock;
    QString FKoujiName;
    int32_t FReferenceNumber = 0;
    std::vector<std::unique_ptr<TPad3FolderCache>> FFolders;
    std::vector<std::unique_ptr<TPad3FolderCache>> FDeletedFolders;
    bool FExists = false;
};

// One tablet.
class TPad3Cache {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    explicit TPad3Cache(const QString& ADeviceSerial);
    TPad3Cache(const TPad3Cache&) = delete;
    TPad3Cache& operator=(const TPad3Cache&) = delete;

    // Frees every kouji, live and deleted.
    void Clear();
    // Clears, then reads the cache file of the folder when there is one. A file
    // that cannot be read leaves the cache empty and raises.
    void LoadData(const QString& ADirectoryPath);
    // LoadData, but a file that cannot be read is set aside (renamed, so it is
    // never read again but can still be looked at) and the cache starts empty;
    // the reason is logged. True when the file was set aside.
    bool LoadDataOrSetAside(const QString& ADirectoryPath);
    // Writes the live entries to the cache file, which is replaced as a whole.
    void SaveData(const QString& ADirectoryPath);

    // The live kouji of that name and reference number; made when missing and
    // ACanCreate, else none.
    TPad3KoujiCache* FindKouji(const QString& AKoujiName, int32_t AReferenceNumber, bool ACanCreate);
    // Keeps the live koujis that the tablet's kouji list still names; the rest
    // move to the deleted list. Without a readable list nothing changes.
    void UpdateKoujis(TWPDStorage& AWPDStorage);

    QString DeviceSerial() const;
    // "<DeviceSerial>.cache", the serial made a plain file name.
    QString DataFileName() const;
    std::vector<TPad3KoujiCache*> Koujis() const;
    int DeletedKoujiCount() const;

private:
    void LoadFromStream(TStream& ST);
    void SaveToStream(TStream& ST);

    mutable QRecursiveMutex FLock;
    QString FDeviceSerial;
    std::vector<std::unique_ptr<TPad3KoujiCache>> FKoujis;
    std::vector<std::unique_ptr<TPad3KoujiCache>> FDeletedKoujis;
};
