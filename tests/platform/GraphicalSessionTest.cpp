/*
 * Opens listening sockets that stand in for displays and checks what MissingGraphicalSession
 * reports for different environment settings. The fixture finds free display numbers before the
 * test body runs, and the cases build their DISPLAY texts from those numbers. For each case the
 * test sets four environment variables, calls the function and compares its text; an empty result
 * means the session can be used. The sockets accept connections but send no protocol data, so
 * answering means no more than being reachable.
 */
#include "platform/GraphicalSession.h"

#include "TestSupport.h"

#include <QHostAddress>
#include <QLocalServer>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;

// Displays that answer: an X server on its abstract local socket and on TCP,
// and a Wayland compositor's socket.
class GraphicalSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before listen: the name then lives in Linux's abstract namespace and leaves
        // no file under /tmp.
        xServer.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        // Stops at the first number that can be claimed, so a taken 900 leads to 901.
        for (int n = 900; n < 1000 && xNumber < 0; ++n) {
            if (xServer.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                xNumber = n;
        }
        // X display n listens on TCP port 6000 + n, so display 900 is port 6900. This number is
        // sought separately and may differ from xNumber.
        for (int n = 900; n < 1000 && tcpNumber < 0; ++n) {
            if (tcpServer.listen(QHostAddress::LocalHost, quint16(6000 + n)))
                tcpNumber = n;
        }
        ASSERT_TRUE(wayland.listen(runtime.File("wayland-9")));
        ASSERT_GE(xNumber, 0);
        ASSERT_GE(tcpNumber, 0);
    }

    // Declared before the servers, so it is destroyed after them and the Wayland socket closes
    // while its directory still exists.
    testsupport::TempDir runtime;
    QLocalServer xServer, wayland;
    QTcpServer tcpServer;
    int xNumber = -1, tcpNumber = -1;
};

TEST_F(GraphicalSession, SaysWhatIsMissing) {
    const QString noDisplay = "no graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set";
    struct Case {
        const char* name;
        QString platform, display, waylandDisplay, expected;
    };
    const std::vector<Case> cases = {
        {"nothing", "", "", "", noDisplay},
        {"a platform without a display", "offscreen", "", "", ""},
        {"a local X server", "", QString(":%1.0").arg(xNumber), "", ""},
        {"an X server over TCP", "", QString("127.0.0.1:%1").arg(tcpNumber), "", ""},
        {"a Wayland compositor", "", "", "wayland-9", ""},
        {"a Wayland socket by its path", "", "", runtime.File("wayland-9"), ""},
        {"an X display nobody serves", "", ":1999", "",
         "no graphical session: the display :1999 does not answer"},
        {"a display of nonsense", "", "nonsense", "",
         "no graphical session: the display nonsense does not answer"},
        {"X asked for, only Wayland there", "xcb", "", "wayland-9",
         "no graphical session: DISPLAY is not set"},
        {"Wayland asked for and gone", "wayland", "", "wayland-0",
         "no graphical session: the display wayland-0 does not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv waylandDisplay("WAYLAND_DISPLAY", c.waylandDisplay);
        // A bare name such as wayland-9 is looked up in this directory.
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
        EXPECT_EQ(MissingGraphicalSession(), c.expected);
    }
}

} // namespace
