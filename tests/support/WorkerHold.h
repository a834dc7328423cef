#pragma once
// Holds a worker on its own thread at a chosen moment of its reports until the
// test lets it go: before its first report (it has started, its form has not
// heard a word yet), or after its last report (it only winds down). Tests see
// what a form does in those moments, which on a fast machine pass unseen.

#include "platform/Thread.h"

#include <functional>
#include <memory>

namespace testsupport {

class ScopedWorkerHold {
public:
    enum class TAt { BeforeFirstReport, AfterLastReport };
    // Holds the first worker that AMatch takes (any worker when empty) at AAt.
    explicit ScopedWorkerHold(TAt AAt, std::function<bool(TThread*)> AMatch = {});
    ~ScopedWorkerHold();
    ScopedWorkerHold(const ScopedWorkerHold&) = delete;
    ScopedWorkerHold& operator=(const ScopedWorkerHold&) = delete;

    // Waits, handling the test thread's events, until a worker is held.
    bool WaitHeld(int ATimeoutMs = 60000);
    TThread* Held();
    // Lets the held worker (and any to come) go on.
    void Release();

    // The matcher of a worker class.
    template <class TWorker> static std::function<bool(TThread*)> Of() {
        return [](TThread* AThread) { return dynamic_cast<TWorker*>(AThread) != nullptr; };
    }

private:
    // Shared with the report watch, which a worker may still be calling when
    // the hold goes (or when holds go in another order than they came).
    struct TState;
    static void Seen(TState& AState, TThread* AThread, TThread::TReportKind AKind,
                     TThread::TReportMoment AMoment);

    std::shared_ptr<TState> FState;
    TThread::TReportWatch FBefore;
};

} // namespace testsupport
