#pragma once
// What the web tests share: an isolated home with the log open, no proxy from
// the surroundings, pauses between attempts recorded instead of slept.

#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace testsupport {

class WebTest : public ::testing::Test {
protected:
    WebTest();
    ~WebTest() override;

    // The log entries so far without their time: "category<TAB>text".
    QStringList LogEntries() const;
    // The whole log text so far.
    QString LogText() const;

    // A loopback port on which nothing listens.
    static int ClosedPort();

    IsolatedHome Home;
    std::vector<unsigned> Pauses;

private:
    ScopedEnv FNoProxy, FHttpProxy, FHttpsProxy, FAllProxy;
    QString FLogFolder;
};

} // namespace testsupport
