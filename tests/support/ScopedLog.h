#pragma once
// The run's log opened in a temporary folder of its own for one test and
// ended with the object, read back as the program wrote it. It opens the log
// of the common library, so it sits in a library of its own (testlog) that
// the tests of that layer and above link.

#include "TestSupport.h"

#include <QString>
#include <QStringList>

namespace testsupport {

class ScopedLog {
public:
    explicit ScopedLog(const QString& fileName = QStringLiteral("test.log"));
    ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    const QString& Path() const { return FPath; }
    // The whole text so far (LogFileText).
    QString Text() const;
    // The entries so far without their time (LogFileEntries).
    QStringList Entries() const;
    // The texts of the entries written under a category, in order.
    QStringList Entries(const QString& category) const;
    // The entries "<step> is Failed. ( ... )" of the failures logged, in order.
    QStringList ErrorEntries() const;

private:
    TempDir FDir;
    QString FPath;
};

} // namespace testsupport
