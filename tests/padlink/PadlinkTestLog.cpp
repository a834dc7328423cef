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

QStringList ScopedLog::ErrorEntries() const {
    // The log is UTF-16LE after its byte-order mark.
    const QString text =
        TEncoding::Unicode()->GetString(testsupport::ReadFileBytes(FDir.File(LogName)).mid(2));
    QStringList entries;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const QString entry = line.section(u'\t', 1);
        if (entry.contains(QStringLiteral(" is Failed. (")))
            entries << entry;
    }
    return entries;
}

} // namespace padlinktest
