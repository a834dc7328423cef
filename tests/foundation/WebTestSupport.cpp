/*
 * Puts the web tests' surroundings in place and takes them away again: proxy variables are
 * overridden, and a hook notes each pause in a locked list instead of sleeping.
 */
#include "WebTestSupport.h"

#include "foundation/UnitWinInetUtils.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>

namespace testsupport {

struct ScopedWeb::State {
    mutable QMutex Lock;
    std::vector<unsigned> Pauses;
};

ScopedWeb::ScopedWeb()
    : FNoProxy("no_proxy", "127.0.0.1,localhost"), FHttpProxy("http_proxy", ""),
      FHttpsProxy("https_proxy", ""), FAllProxy("ALL_PROXY", ""), FState(std::make_shared<State>()) {
    // The hook holds its own share of the state, so a call still running on another thread keeps
    // the list and its lock alive after ScopedWeb is gone.
    TWinInetUtils::SetSleepForTesting([state = FState](unsigned milliseconds) {
        QMutexLocker lock(&state->Lock);
        state->Pauses.push_back(milliseconds);
    });
}

ScopedWeb::~ScopedWeb() {
    TWinInetUtils::ResetForTesting();
}

std::vector<unsigned> ScopedWeb::Pauses() const {
    QMutexLocker lock(&FState->Lock);
    return FState->Pauses;
}

void ScopedWeb::ClearPauses() {
    QMutexLocker lock(&FState->Lock);
    FState->Pauses.clear();
}

int WebTest::ClosedPort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is closed again when the server leaves scope
    // on return.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace testsupport
