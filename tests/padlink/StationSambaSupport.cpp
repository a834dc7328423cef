/*
 * Empties a Samba server's share, points a station name and the account at it, and puts a
 * libsmbclient file system in use.
 */
#include "StationSambaSupport.h"

#include "padlink/UnitTarvStationUtils.h"

#include <QDir>

namespace stationtest {

void SambaStationTest::Use(testsupport::SambaServer& server, const QString& station) {
    QDir(server.ShareFolder()).removeRecursively();
    QDir().mkpath(server.ShareFolder());
    TTarvStationUtils::RegistFixedIPAddress(station, testsupport::SambaServer::Host());
    TarvStationAccount::SetAccount(server.UserName(), server.Password());
    // Otherwise the new registration would be built before the old one is destroyed.
    FRegistration.reset();
    FFs = std::make_shared<TSmbStationFileSystem>(server.Port());
    FRegistration = std::make_unique<TRegisteredStationFileSystem>(FFs);
}

} // namespace stationtest
