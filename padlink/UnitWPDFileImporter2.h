#pragma once
// The photo import of a third-generation tablet: copies the photos of one
// kouji (tarvisol/kouji/<id>/pic/<photo folder>/*.jpg) into the kouji's folder
// under Pictures/TarvisolPad, going through the tablet's photo cache so that
// photos copied before are not fetched again, and hands one TKoujiInfoItem
// per photo to the ledger wizard.
//
// A worker thread: inputs are set before start, every report runs on the
// thread that made the importer while the importer waits for it. A run that
// started ends with exactly one of finished, aborted or failed; photos that
// could not be copied make it end failed (FailedPhotoCount tells how many),
// after the photos that were copied have been reported and the cache saved.

#include "WPD/WPDStorage.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TKoujiInfoItem;
class TLocalPhotoFolders;
class TPhotoFetcher;
class TPad3ImageCache;

class TWPDFileImporter2 : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EinnerError, Exception);
    TARVISOL_EXCEPTION(EDiskSizeError, EinnerError);

    // The item (none for a photo that gives none) belongs to the receiver.
    using TCallback = std::function<void(TWPDFileImporter2* Sender, TWPDCallbackType wct,
                                         std::unique_ptr<TKoujiInfoItem> AKoujiInfoItem, int32_t AProgress)>;
    // The space of the file system holding APath that this user may fill; false
    // when it cannot be told.
    using TFreeSpaceProc = std::function<bool(const QString& APath, uint64_t& AFreeBytes)>;

    explicit TWPDFileImporter2(QObject* AParent = nullptr);
    ~TWPDFileImporter2() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetKoujiId(int32_t Value) { FKoujiId = Value; }
    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    void SetReferenceNumber(int32_t Value) { FReferenceNumber = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    const QString& DevicePnpId() const { return FDevicePnpId; }
    int32_t KoujiId() const { return FKoujiId; }
    const QString& KoujiName() const { return FKoujiName; }
    int32_t ReferenceNumber() const { return FReferenceNumber; }
    bool Canceled() const { return Terminated(); }
    const QString& ErrorMessage() const { return FErrorMessage; }
    bool NotSupportInfoExists() const { return FNotSupportInfoExists; }
    bool NotEnoughDiskSize() const { return FNotEnoughDiskSize; }
    // Photos that could not be copied in this run.
    int FailedPhotoCount() const { return FFailedPhotoCount; }

    // Tests give the free space; an empty function restores the real query.
    static void SetFreeSpaceProcForTesting(TFreeSpaceProc Proc);

protected:
    void run() override;

private:
    enum class TOutcome { poNone, poUnnecessary, poAlreadyCopied, poCopied, poNotSupported, poFailed };

    void Report(TWPDCallbackType AType, std::unique_ptr<TKoujiInfoItem> AItem, int32_t AProgress);
    void Import();
    // The drive's room is asked about once per photo: by the fetcher when it
    // fetched the photo ahead, else here.
    TOutcome HandlePhoto(TWPDStorage& AStorage, TPad3ImageCache& AImage, const QString& ALocalRoot,
                         TLocalPhotoFolders& AFolders, TPhotoFetcher& AFetcher);
    void Log(const QString& AText) const;

    QString FDevicePnpId;
    int32_t FKoujiId = 0;
    QString FKoujiName;
    int32_t FReferenceNumber = 0;
    TCallback FCallback;
    QString FErrorMessage;
    bool FNotSupportInfoExists = false;
    bool FNotEnoughDiskSize = false;
    int FFailedPhotoCount = 0;
};
