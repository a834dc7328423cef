#pragma once
// Holds a worker on its own thread at a chosen moment of its reports until the
// test lets it go: before its first report (it has started, its form has not
// heard a word yet), or after its last report (it only winds down). Tests see
// what a form does in those moments, which on a fast machine pass unseen.

#include "platform/Thread.h"

#include <QMutex>
#include <QWaitCondition>
#include <functional>
#include <vector>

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
    void Seen(TThread* AThread, TThread::TReportKind AKind, TThread::TReportMoment AMoment);

    TAt FAt;
    std::function<bool(TThread*)> FMatch;
    TThread::TReportWatch FBefore;
    QMutex FLock;
    QWaitCondition FWake;
    TThread* FHeld = nullptr;
    bool FTaken = false;
    bool FReleased = false;
    std::vector<TThread*> FReported;
};

} // namespace testsupport
