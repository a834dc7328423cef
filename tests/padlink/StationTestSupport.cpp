/*
 * Lays out a temporary folder as a station's share and registers a file system rooted there for
 * the object's lifetime.
 */
#include "StationTestSupport.h"

#include "padlink/UnitTarvStationUtils.h"

#include <QDir>

namespace stationtest {

FolderStation::FolderStation() : FFs(std::make_shared<TFolderStationFileSystem>(FDir.Path())) {
    QDir().mkpath(FDir.Path() + QStringLiteral("/10.20.30.40/Tarv_And"));
    TTarvStationUtils::RegistFixedIPAddress(StationName(), QStringLiteral("10.20.30.40"));
    FRegistration = std::make_unique<TRegisteredStationFileSystem>(FFs);
}

// Members go in reverse order: the registration first, the temporary folder last.
FolderStation::~FolderStation() = default;

QString FolderStation::Local(const QString& relative) const {
    return FDir.Path() + QStringLiteral("/10.20.30.40/Tarv_And/") + relative;
}

} // namespace stationtest
