// Runs the page view tests inside a Qt application, off screen. The browser
// engine wants its context sharing set before the application exists, and run
// as root it starts only without its sandbox (the pages are the test's own).

#include "ui/web/UnitWebEnginePageView.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    ::testing::InitGoogleTest(&argc, argv);
    RegisterWebEnginePageView();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
