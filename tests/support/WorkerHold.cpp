/*
 * Stops one matching worker at a chosen moment of its reporting, so a test can act while it stands
 * still. The constructor installs a report watch; Seen blocks the calling thread there until
 * Release. The test waits with WaitHeld, and the destructor releases before restoring the earlier
 * watch.
 */
#include "WorkerHold.h"

#include "TestSupport.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <algorithm>
#include <vector>

namespace testsupport {

// Shared with the watch's lambda, so a worker still waking inside Seen does not depend on the
// ScopedWorkerHold. Lock guards the fields that change after construction.
struct ScopedWorkerHold::TState {
    TAt At;
    std::function<bool(TThread*)> Match;
    QMutex Lock;
    QWaitCondition Wake;
    TThread* Held = nullptr;
    bool Taken = false;
    bool Released = false;
    std::vector<TThread*> Reported;
};

ScopedWorkerHold::ScopedWorkerHold(TAt AAt, std::function<bool(TThread*)> AMatch)
    : FState(std::make_shared<TState>()) {
    FState->At = AAt;
    FState->Match = std::move(AMatch);
    FBefore = TThread::SetReportWatch(
        [state = FState](TThread* AThread, TThread::TReportKind AKind, TThread::TReportMoment AMoment) {
            Seen(*state, AThread, AKind, AMoment);
        });
}

ScopedWorkerHold::~ScopedWorkerHold() {
    Release();
    TThread::SetReportWatch(FBefore);
}

void ScopedWorkerHold::Seen(TState& AState, TThread* AThread, TThread::TReportKind AKind,
                            TThread::TReportMoment AMoment) {
    QMutexLocker lock(&AState.Lock);
    bool moment = false;
    if (AState.At == TAt::BeforeFirstReport) {
        moment = AMoment == TThread::TReportMoment::rmBefore &&
                 std::find(AState.Reported.begin(), AState.Reported.end(), AThread) == AState.Reported.end();
        AState.Reported.push_back(AThread);
    } else {
        moment = AMoment == TThread::TReportMoment::rmAfter && AKind == TThread::TReportKind::rkLast;
    }
    // Taken limits the hold to one worker: if two match, the second passes even while the first is
    // held.
    if (!moment || AState.Taken || AState.Released || (AState.Match && !AState.Match(AThread)))
        return;
    AState.Taken = true;
    AState.Held = AThread;
    AState.Wake.wakeAll();
    // The wait gives up the lock, letting Held() and Release() in; the loop guards against
    // wake-ups without a release.
    while (!AState.Released)
        AState.Wake.wait(&AState.Lock);
}

bool ScopedWorkerHold::WaitHeld(int ATimeoutMs) {
    // Handles events instead of blocking, since the worker may need this thread to reach the
    // awaited moment.
    return ProcessEventsUntil([this] { return Held() != nullptr; }, ATimeoutMs);
}

TThread* ScopedWorkerHold::Held() {
    QMutexLocker lock(&FState->Lock);
    return FState->Released ? nullptr : FState->Held;
}

void ScopedWorkerHold::Release() {
    QMutexLocker lock(&FState->Lock);
    FState->Released = true;
    FState->Wake.wakeAll();
}

} // namespace testsupport
