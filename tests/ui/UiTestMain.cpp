// The form tests run on the program's own application object, with its
// settings and the guard every event enters through; it takes the place of
// the shared test main, which the linker then leaves out.

#include "ui/UnitConnectApplication.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TConnectApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    testsupport::LetPooledThreadsEnd();
    return result;
}
