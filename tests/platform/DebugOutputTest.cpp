/*
 * Checks that debug texts reach Qt's message handler only after a filter rule turns their category
 * on. Collect gathers what Qt passes on in the shared list, which the test empties first. The
 * previous handler and an empty rule set are put back before the final check, so later tests in
 * the process start unaffected.
 */
#include "platform/DebugOutput.h"

#include <QLoggingCategory>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList messages;

void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    messages << text;
}

// Debug texts stay out of standard error unless a developer asks for them.
TEST(DebugOutput, IsSilentUnlessTurnedOn) {
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    OutputDebugString(QStringLiteral("Left=0; Top=0; Width=10; Height=10"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("tarvisol.debug.debug=true"));
    OutputDebugString(QStringLiteral("asked for"));
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, QStringList({"asked for"}));
}

} // namespace
