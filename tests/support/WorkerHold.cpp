#include "WorkerHold.h"

#include "TestSupport.h"

#include <QMutexLocker>
#include <algorithm>

namespace testsupport {

ScopedWorkerHold::ScopedWorkerHold(TAt AAt, std::function<bool(TThread*)> AMatch)
    : FAt(AAt), FMatch(std::move(AMatch)) {
    FBefore =
        TThread::SetReportWatch([this](TThread* AThread, TThread::TReportKind AKind,
                                       TThread::TReportMoment AMoment) { Seen(AThread, AKind, AMoment); });
}

ScopedWorkerHold::~ScopedWorkerHold() {
    Release();
    TThread::SetReportWatch(FBefore);
}

void ScopedWorkerHold::Seen(TThread* AThread, TThread::TReportKind AKind, TThread::TReportMoment AMoment) {
    QMutexLocker lock(&FLock);
    bool moment = false;
    if (FAt == TAt::BeforeFirstReport) {
        moment = AMoment == TThread::TReportMoment::rmBefore &&
                 std::find(FReported.begin(), FReported.end(), AThread) == FReported.end();
        FReported.push_back(AThread);
    } else {
        moment = AMoment == TThread::TReportMoment::rmAfter && AKind == TThread::TReportKind::rkLast;
    }
    if (!moment || FTaken || FReleased || (FMatch && !FMatch(AThread)))
        return;
    FTaken = true;
    FHeld = AThread;
    FWake.wakeAll();
    while (!FReleased)
        FWake.wait(&FLock);
}

bool ScopedWorkerHold::WaitHeld(int ATimeoutMs) {
    return ProcessEventsUntil([this] { return Held() != nullptr; }, ATimeoutMs);
}

TThread* ScopedWorkerHold::Held() {
    QMutexLocker lock(&FLock);
    return FReleased ? nullptr : FHeld;
}

void ScopedWorkerHold::Release() {
    QMutexLocker lock(&FLock);
    FReleased = true;
    FWake.wakeAll();
}

} // namespace testsupport
