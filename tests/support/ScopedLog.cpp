/*
 * Opens the run's log in its own temporary folder, ends it on destruction, and reads the file
 * afresh at each query.
 */
#include "ScopedLog.h"

#include "Log/UnitCorvelLogFile.h"

namespace testsupport {

ScopedLog::ScopedLog(const QString& fileName) : FPath(FDir.File(fileName)) {
    StartLogFile(FDir.Path(), fileName);
}

ScopedLog::~ScopedLog() {
    EndLogFile();
}

QString ScopedLog::Text() const {
    return LogFileText(FPath);
}

QStringList ScopedLog::Entries() const {
    return LogFileEntries(FPath);
}

QStringList ScopedLog::Entries(const QString& category) const {
    QStringList texts;
    // Only the first tab splits: "Copy<TAB>a<TAB>b" under category "Copy" gives "a<TAB>b".
    for (const QString& entry : Entries())
        if (entry.section(u'\t', 0, 0) == category)
            texts << entry.section(u'\t', 1);
    return texts;
}

QStringList ScopedLog::ErrorEntries() const {
    return Entries().filter(QStringLiteral(" is Failed. ("));
}

} // namespace testsupport
