// The network profile "NetProf.dat" on arbitrary bytes: reading who uses or
// locks the bookshelf, locking and unlocking it. A lock this PC has taken is
// its own: the bookshelf is then free for it, and unlocking succeeds.
// fuzz-links: album

#include "FuzzFiles.h"
#include "album/UnitOstrabelNetProf.h"
#include "platform/DebugOutput.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    // A refused profile is told on the debug output; here that is only noise.
    static const bool quiet = (SetDebugOutputHandler([](const QString&) {}), true);
    (void)quiet;
    const QString shelf = dir.path();
    WriteFuzzFile(shelf + "/NetProf.dat", data, size);
    QString usingPC, lockingPC;
    const bool inUse = TOstrabelNetProfUtils::IsLocked(shelf, usingPC, lockingPC);
    if (!inUse && (!usingPC.isEmpty() || !lockingPC.isEmpty()))
        std::abort();
    if (TOstrabelNetProfUtils::TryLock(shelf, usingPC, lockingPC)) {
        if (TOstrabelNetProfUtils::IsLocked(shelf, usingPC, lockingPC))
            std::abort();
        if (!TOstrabelNetProfUtils::UnLock(shelf))
            std::abort();
    }
    return 0;
}
