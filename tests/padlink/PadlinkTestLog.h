#pragma once
// The run's log opened in a temporary folder for one test, and its error
// entries read back.

#include "TestSupport.h"

#include <QStringList>

namespace padlinktest {

class ScopedLog {
public:
    ScopedLog();
    ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    // The texts of the entries "<step> is Failed. ( ... )", in order.
    QStringList ErrorEntries() const;
    // The texts of the entries written under a category, in order.
    QStringList Entries(const QString& ACategory) const;

private:
    // The entries as written: "<category>\t<text>" or a bare text.
    QStringList Lines() const;

    testsupport::TempDir FDir;
};

} // namespace padlinktest
