#pragma once
// What the web tests share: an isolated home with the log open, no proxy from
// the surroundings, pauses between attempts recorded instead of slept.

#include "LoopbackHttpServer.h"
#include "ScopedLog.h"
#include "TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace testsupport {

class WebTest : public ::testing::Test {
protected:
    WebTest();
    ~WebTest() override;

    // A loopback port on which nothing listens.
    static int ClosedPort();

    IsolatedHome Home;
    // The run's log, open for the test.
    ScopedLog Log{QStringLiteral("web.log")};
    std::vector<unsigned> Pauses;

private:
    ScopedEnv FNoProxy, FHttpProxy, FHttpsProxy, FAllProxy;
};

} // namespace testsupport
