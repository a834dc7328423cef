#pragma once
// The kouji list of a second-generation tablet: the koujis are found by
// searching the camera folder DCIM/TarvCamera for blackboard data files
// ("KokubanData.kd" or "KokubanData.json") and reported one by one to the page
// that lists them. With NeedPhoto it also tells whether each kouji has photos;
// without it the template folder ".template" is searched too (koujis whose
// blackboards came from the PC but which have no photos yet).
//
// A worker thread reporting through one callback that runs on the thread
// that made it. Each reported item lives only during its callback: copy what
// is kept. A folder that cannot be listed or a data file that cannot be read
// is passed over; PartlyRead tells afterwards that the list may lack koujis.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TWPDObject;
class TWPDStorage;

// One kouji of a second-generation tablet.
class TKoujiNameItem {
public:
    TKoujiNameItem(const QString& AKoujiName, TDateTime AModified);

    const QString& KoujiName() const { return FKoujiName; }
    // The date of the blackboard data file the kouji was read from.
    TDateTime LastModified() const { return FLastModified; }
    bool HasImages() const { return FHasImages; }
    void SetHasImages(bool Value) { FHasImages = Value; }
    bool IsCals() const { return FIsCals; }
    void SetIsCals(bool Value) { FIsCals = Value; }
    int32_t ReferenceNumber() const { return FReferenceNumber; }
    void SetReferenceNumber(int32_t Value) { FReferenceNumber = Value; }

private:
    QString FKoujiName;
    TDateTime FLastModified;
    bool FHasImages = false;
    bool FIsCals = false;
    int32_t FReferenceNumber = 0;
};

class TKoujiNameGetter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EKoujiNameGetterError, Exception);

    enum class TCallbackType { kngStart, kngInterim, kngProgress, kngFinish, kngAborted, kngFailed };
    // The item (none with most reports) lives only during the call.
    using TCallback = std::function<void(TKoujiNameGetter* Sender, TCallbackType ct,
                                         const TKoujiNameItem* AKoujiNameItem, int32_t AProgress)>;

    explicit TKoujiNameGetter(QObject* AParent = nullptr);
    ~TKoujiNameGetter() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetNeedPhoto(bool Value) { FNeedPhoto = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    const QString& DevicePnpId() const { return FDevicePnpId; }
    bool NeedPhoto() const { return FNeedPhoto; }
    bool Canceled() const { return Terminated(); }
    // Some folder could not be listed or some data file could not be read.
    bool PartlyRead() const { return FPartlyRead; }

protected:
    void run() override;

private:
    void Report(TCallbackType AType, const TKoujiNameItem* AItem, int32_t AProgress);
    void SearchFolder(TWPDStorage& AStorage, const QString& AFolderId);
    // The kouji of a folder, looked for in it and then in its sub-folders.
    std::unique_ptr<TKoujiNameItem> FindKouji(TWPDStorage& AStorage, const QString& AFolderId, int ADepth);
    std::unique_ptr<TKoujiNameItem> ReadKouji(TWPDStorage& AStorage, const TWPDObject& ADataFile);
    void PassOver(const QString& AWhat, const std::exception& AError);

    QString FDevicePnpId;
    bool FNeedPhoto = false;
    TCallback FCallback;
    bool FPartlyRead = false;
};
