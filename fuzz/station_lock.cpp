// The station's lock file and the app's job time-out, read from arbitrary
// bytes: a lock that reads is written back to the same bytes when its owner
// and date allow, and the time-out stays within its cap.
// fuzz-links: padlink

#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTarvStationUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto lock = TTarvStationUtils::ParseLockFile(bytes)) {
        const auto again = TTarvStationUtils::ParseLockFile(TTarvStationUtils::LockFileBytes(lock->FDate, lock->FId));
        if (!again || again->FDate != lock->FDate || (again->FId != lock->FId && !lock->FId.contains(u',')))
            std::abort();
    }
    const int64_t timeout = TTarvStationPad::ReadToDoTimeout(bytes);
    if (timeout < 0 || timeout > TTarvStationPad::MaxAppLimitSeconds)
        std::abort();
    return 0;
}
