#pragma once
// One photo of a third-generation tablet in the photo cache: what identifies
// it on the tablet (name, size, date), where its copy on the PC is, and what
// its photo information (the XML the tablet app writes into the photo's APP7
// segment) says. It copies the photo to the PC and turns the photo
// information into a TKoujiInfoItem for the album registration.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <cstdint>
#include <memory>

class TKoujiInfoItem;
class TLocalPhotoFolders;
class TWPDStorage;

// What a photo's information says besides its blackboard fields.
struct TPad3PhotoInfo {
    int32_t DeviceVersionCode = 0;
    QString DeviceModel;
    QString KoujiName;
    QString KoujiContractor;
    int32_t KoujiReferenceNumber = 0;
    TDateTime KoujiCreatedDate = 0;
    int32_t TemplateVersion = 0;
    int32_t TemplateRevision = 0;
    int32_t TemplateId = 0;
    bool IsCals = false;

    bool operator==(const TPad3PhotoInfo&) const = default;
};

class TPad3ImageCache {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TARVISOL_EXCEPTION(ESizeError, EInnerError);
    TARVISOL_EXCEPTION(ECreateDirError, EInnerError);
    TARVISOL_EXCEPTION(EUnnecessary, EInnerError);
    TARVISOL_EXCEPTION(EKoujiInfoError, EInnerError);
    TARVISOL_EXCEPTION(ENotSupportPhotoInfoVersion, EKoujiInfoError);
    TARVISOL_EXCEPTION(ECacheStreamError, EInnerError);

    // One file found on the PC.
    struct TFileSizeItem {
        QString FileName;
        int64_t FileSize = 0;
    };

    // How reading a photo's information ended.
    enum class TPhotoInfoResult {
        priItem,   // an item was made
        priNone,   // no photo information: no APP7 data, or another document
        priFailed, // the information could not be read (logged)
    };

    TPad3ImageCache(const QString& AOrgName, int64_t AOrgSize, TDateTime AModified);
    // Reads one record; raises like LoadFromStream.
    explicit TPad3ImageCache(TStream& ST);
    ~TPad3ImageCache();
    TPad3ImageCache(const TPad3ImageCache&) = delete;
    TPad3ImageCache& operator=(const TPad3ImageCache&) = delete;

    void SaveToStream(TStream& ST);
    // A record of another version raises ECacheStreamError "unknown data version.".
    void LoadFromStream(TStream& ST);

    // Copies the photo into ARootFolderPath (or its album sub-folder) unless a
    // copy of the same content is there. Never raises: the result is Copied,
    // and Unnecessary or NotSupportPhotoInfoVersion tell why not. AFolders
    // keeps the folder listings of one import; without it each call lists anew.
    bool CopyToLocal(TWPDStorage& AWPDStorage, const QString& ARootFolderPath,
                     TLocalPhotoFolders* AFolders = nullptr);
    // A new item from the stored photo information (the caller owns it), or none.
    std::unique_ptr<TKoujiInfoItem> GetKoujiInfoItem();

    // Reads photo information. An item is given only for priItem; AInfo takes
    // what the information says. Failures are logged once, and
    // ANotSupportedVersion tells whether the failure was a newer version.
    static TPhotoInfoResult ReadPhotoInfo(const QByteArray& AApp7Data, TPad3PhotoInfo& AInfo,
                                          std::unique_ptr<TKoujiInfoItem>& AItem, bool& ANotSupportedVersion);

    QString OriginalFileName() const;
    int64_t OriginalSize() const;
    TDateTime OriginalModified() const;
    TPad3PhotoInfo PhotoInfo() const;
    bool Unnecessary() const;
    QString CopiedFilePath() const;
    int64_t CopiedSize() const;
    QString ObjectID() const;
    void SetObjectID(const QString& Value);
    bool Exists() const;
    void SetExists(bool Value);
    TDateTime ExifDate() const;
    bool NotSupportPhotoInfoVersion() const;
    QByteArray App7Data() const;
    // A copy of exactly CopiedSize bytes stands at CopiedFilePath.
    bool Copied() const;

private:
    // The steps of CopyToLocal that may raise.
    void CopyToLocalSteps(TWPDStorage& AWPDStorage, const QString& ARootFolderPath,
                          TLocalPhotoFolders& AFolders);

    mutable QRecursiveMutex FLock;
    QByteArray FApp7Data;
    QString FOriginalFileName;
    int64_t FOriginalSize = 0;
    TDateTime FOriginalModified = 0;
    TPad3PhotoInfo FPhotoInfo;
    bool FUnnecessary = false;
    QString FCopiedFilePath;
    int64_t FCopiedSize = 0;
    QString FObjectID;
    bool FExists = false;
    TDateTime FExifDate = 0;
    bool FNotSupportPhotoInfoVersion = false;
    // The item the last copy read from the stored photo information.
    std::unique_ptr<TKoujiInfoItem> FReadItem;
};
