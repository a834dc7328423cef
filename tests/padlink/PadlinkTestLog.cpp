/*
 * Opens a log file in a temporary folder on construction and ends it on destruction, and in
 * between reads the entries back for a test to check. The two filters build on Lines, which reads
 * the file afresh at each call.
 */
#include "PadlinkTestLog.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/Encoding.h"

namespace padlinktest {

namespace {
const QString LogName = QStringLiteral("padlink.log");
}

ScopedLog::ScopedLog() {
    StartLogFile(FDir.Path(), LogName);
}

ScopedLog::~ScopedLog() {
    EndLogFile();
}

QStringList ScopedLog::Lines() const {
    // The log is UTF-16LE after its byte-order mark; each entry starts with its time.
    const QString text =
        TEncoding::Unicode()->GetString(testsupport::ReadFileBytes(FDir.File(LogName)).mid(2));
    QStringList lines;
    // Cutting at the first tab removes the time and keeps later tabs, so "time, category, text"
    // becomes "category, text".
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        lines << line.section(u'\t', 1);
    return lines;
}

QStringList ScopedLog::ErrorEntries() const {
    QStringList entries;
    for (const QString& entry : Lines())
        if (entry.contains(QStringLiteral(" is Failed. (")))
            entries << entry;
    return entries;
}

QStringList ScopedLog::Entries(const QString& ACategory) const {
    QStringList entries;
    // The category must match as a whole and is removed from the result.
    for (const QString& entry : Lines())
        if (entry.section(u'\t', 0, 0) == ACategory)
            entries << entry.section(u'\t', 1);
    return entries;
}

} // namespace padlinktest
