#include "PadlinkTestLog.h"

#include "Log/UnitCorvelLogFile.h"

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
    const QByteArray bytes = testsupport::ReadFileBytes(FDir.File(LogName)).mid(2); // without the BOM
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QStringList entries;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const QString entry = line.section(u'\t', 1);
        if (entry.contains(QStringLiteral(" is Failed. (")))
            entries << entry;
    }
    return entries;
}

} // namespace padlinktest
