#pragma once
// What the web tests share: no proxy from the surroundings and pauses between
// attempts recorded instead of slept, and a fixture with an isolated home and
// the log open besides.

#include "LoopbackHttpServer.h"
#include "ScopedLog.h"
#include "TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace testsupport {

// Loopback requests go straight to the test's server, and the pauses between
// download attempts are recorded (from any thread) instead of slept.
class ScopedWeb {
public:
    ScopedWeb();
    ~ScopedWeb();
    ScopedWeb(const ScopedWeb&) = delete;
    ScopedWeb& operator=(const ScopedWeb&) = delete;

    std::vector<unsigned> Pauses() const;
    void ClearPauses();

private:
    ScopedEnv FNoProxy, FHttpProxy, FHttpsProxy, FAllProxy;
    struct State;
    std::shared_ptr<State> FState;
};

class WebTest : public ::testing::Test {
protected:
    // A loopback port on which nothing listens.
    static int ClosedPort();

    IsolatedHome Home;
    // The run's log, open for the test.
    ScopedLog Log{QStringLiteral("web.log")};
    ScopedWeb Web;
};

} // namespace testsupport
