#pragma once
// Reads the capacity and free space of the tablet's storage for a page that
// must know whether files fit. No callback: the page reads StorageInfo when
// the thread has ended; a failure only reaches the log and leaves it as it was.

#include "WPD/WPDStorage.h"
#include "platform/Thread.h"
#include "platform/Exceptions.h"

#include <QString>

TARVISOL_EXCEPTION(EDeviceStorageAnalizer, Exception);

class TDeviceStorageAnalizer : public TThread {
    Q_OBJECT
public:
    explicit TDeviceStorageAnalizer(QObject* AParent = nullptr);
    // Asks the run to end and waits for it; no report comes after that.
    ~TDeviceStorageAnalizer() override;

    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    const TWPDStorageInfo& StorageInfo() const { return FStorageInfo; }

protected:
    void run() override;

private:
    QString FDevicePnpId;
    TWPDStorageInfo FStorageInfo;
};
