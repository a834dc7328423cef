#include "padlink/UnitDeviceStorageAnalizer.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/SysUtils.h"

TDeviceStorageAnalizer::TDeviceStorageAnalizer(QObject* AParent) : TThread(AParent) {
    SilenceReportsOnTerminate();
}

TDeviceStorageAnalizer::~TDeviceStorageAnalizer() {
    // What the run uses goes with this part of the object: end the run first.
    TerminateAndWait();
}

void TDeviceStorageAnalizer::run() {
    try {
        if (FDevicePnpId.isEmpty())
            throw EDeviceStorageAnalizer(QStringLiteral("DevicePnpId is empty."));
        FStorageInfo = TWPDStorage::GetWpdStorageInfo(FDevicePnpId);
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("TDeviceStorageAnalizer"),
               Format(u"failed (%s is raised : %s)", {ExceptionClassName(e), ExceptionMessage(e)}));
    }
}
