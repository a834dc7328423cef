#pragma once
// The kouji list of a third-generation tablet, read from tarvisol/koujidata.json
// and reported one kouji at a time. With NeedPhoto it also tells whether each
// kouji has photos in the photo folders under tarvisol/kouji/<id>/pic.
//
// A worker thread reporting through one callback that runs on the thread that
// made it. Each reported item lives only during its callback: copy what is
// kept. An element of the list that is not a proper kouji is reported as no
// item, and PartlyRead tells afterwards that the list was read only in part.

#include "WPD/WPDStorage.h"
#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QRecursiveMutex>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TJSONObject;

// One kouji of a third-generation tablet.
class TKoujiNameItem2 {
public:
    TKoujiNameItem2(int32_t AKoujiId, const QString& AKoujiName, const QString& ACompanyName,
                    int32_t AReferenceNumber);

    int32_t KoujiId() const { return FKoujiId; }
    const QString& KoujiName() const { return FKoujiName; }
    const QString& CompanyName() const { return FCompanyName; }
    int32_t ReferenceNumber() const { return FReferenceNumber; }
    TDateTime CreatedDate() const;
    void SetCreatedDate(TDateTime Value);
    TDateTime LastModified() const;
    void SetLastModified(TDateTime Value);
    bool ShowDate() const { return FShowDate; }
    void SetShowDate(bool Value) { FShowDate = Value; }
    bool ShowCompany() const { return FShowCompany; }
    void SetShowCompany(bool Value) { FShowCompany = Value; }
    bool HasImages() const { return FHasImages; }
    void SetHasImages(bool Value) { FHasImages = Value; }

    // The item of one element of the kouji list; raises TKoujiNameGetter2::EInnerError
    // when a required member is missing or of another kind.
    static std::unique_ptr<TKoujiNameItem2> FromJson(const TJSONObject& AElement);

private:
    mutable QRecursiveMutex FLock;
    int32_t FKoujiId;
    QString FKoujiName;
    QString FCompanyName;
    int32_t FReferenceNumber;
    TDateTime FCreatedDate = 0;
    TDateTime FLastModified = 0;
    bool FShowDate = false;
    bool FShowCompany = false;
    bool FHasImages = false;
};

class TKoujiNameGetter2 : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    // The kouji list itself was empty.
    TARVISOL_EXCEPTION(EKoujiDataJsonError, EInnerError);

    // The item (none with most reports, and for an element that is no kouji)
    // lives only during the call.
    using TCallback = std::function<void(TKoujiNameGetter2* Sender, TWPDCallbackType wct,
                                         const TKoujiNameItem2* AKoujiNameItem, int32_t AProgress)>;

    explicit TKoujiNameGetter2(QObject* AParent = nullptr);
    ~TKoujiNameGetter2() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetNeedPhoto(bool Value) { FNeedPhoto = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    const QString& DevicePnpId() const { return FDevicePnpId; }
    bool NeedPhoto() const { return FNeedPhoto; }
    bool Canceled() const { return Terminated(); }
    const QString& ErrorMessage() const { return FErrorMessage; }
    bool LoadKoujiDataJsonFailed() const { return FLoadKoujiDataJsonFailed; }
    // Some element of the list gave no kouji.
    bool PartlyRead() const { return FPartlyRead; }

protected:
    void run() override;

private:
    void Report(TWPDCallbackType AType, const TKoujiNameItem2* AItem, int32_t AProgress);
    void ReadList();
    bool KoujiHasImages(TWPDStorage& AStorage, const QString& AKoujiRootId, int32_t AKoujiId);
    void Log(const QString& AText) const;

    QString FDevicePnpId;
    bool FNeedPhoto = false;
    TCallback FCallback;
    QString FErrorMessage;
    bool FLoadKoujiDataJsonFailed = false;
    bool FPartlyRead = false;
};
