#pragma once
// A function that tests put in for the PC's own (a sleep, the free space of a
// disk); empty means the PC's own. Worker threads read it while a test sets it.

#include <mutex>
#include <utility>

template <typename Proc> class TProcForTesting {
public:
    void Set(Proc AProc) {
        std::lock_guard lock(FLock);
        FProc = std::move(AProc);
    }
    Proc Get() const {
        std::lock_guard lock(FLock);
        return FProc;
    }

private:
    mutable std::mutex FLock;
    Proc FProc;
};
