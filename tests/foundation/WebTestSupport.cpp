#include "WebTestSupport.h"

#include "foundation/UnitWinInetUtils.h"

#include <QHostAddress>
#include <QTcpServer>

namespace testsupport {

WebTest::WebTest()
    : FNoProxy("no_proxy", "127.0.0.1,localhost"), FHttpProxy("http_proxy", ""),
      FHttpsProxy("https_proxy", ""), FAllProxy("ALL_PROXY", "") {
    TWinInetUtils::SetSleepForTesting([this](unsigned milliseconds) { Pauses.push_back(milliseconds); });
}

WebTest::~WebTest() {
    TWinInetUtils::ResetForTesting();
}

int WebTest::ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace testsupport
