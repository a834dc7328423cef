#pragma once
// The emulation level of the embedded web browser, prepared at start-up in
// the registry as the program has always done it.

#include <cstdint>

class TBrowserEmulation {
public:
    // Raises this program's emulation value to the installed browser's
    // version (times 1000) unless it is 8000 or more already.
    static void CheckBrowserEmulation();
    // Writes the first level from AEmulationVersion down to 8 that the
    // installed browser supports and returns it; 7 when none (nothing written).
    static int32_t SetBrowserEmulationVersion(int32_t AEmulationVersion);
};
