#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace {

#if __has_feature(address_sanitizer)
// ctest alone runs the tests with the sanitizer options and leak suppressions
// of the sanitizer build, not only scripts/test.
TEST(TestEnvironment, SanitizerBuildsRunWithTheLeakSuppressions) {
    const QString options = qEnvironmentVariable("LSAN_OPTIONS");
    const qsizetype at = options.indexOf(QStringLiteral("suppressions="));
    ASSERT_GE(at, 0) << options.toStdString();
    const QString file = options.mid(at + 13).section(u':', 0, 0);
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(qEnvironmentVariable("ASAN_OPTIONS").contains(QStringLiteral("detect_leaks=1")));
    EXPECT_TRUE(qEnvironmentVariable("UBSAN_OPTIONS").contains(QStringLiteral("halt_on_error=1")));
}
#endif

TEST(TestEnvironment, TestsRunOffscreen) {
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

} // namespace
