#pragma once
// The station suites against a real Samba server on loopback: one server for
// the suite, and a test's station in use on an empty share of a server.

#include "platform/SmbStationFileSystem.h"

#include "SambaServer.h"
#include "StationTestSupport.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace stationtest {

class SambaStationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FServer = new testsupport::SambaServer(); }
    static void TearDownTestSuite() {
        delete FServer;
        FServer = nullptr;
    }
    void TearDown() override { FRegistration.reset(); }

    // An empty share on the server, the station at its address with the
    // server's account, and the libsmbclient station in use.
    void Use(testsupport::SambaServer& server, const QString& station);

    static inline testsupport::SambaServer* FServer = nullptr;
    testsupport::IsolatedHome FHome;
    FixedClock FClock{QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0))};
    std::shared_ptr<TSmbStationFileSystem> FFs;
    std::unique_ptr<TRegisteredStationFileSystem> FRegistration;
};

} // namespace stationtest
