#pragma once
// The checks every kind of worker thread passes, whatever it does: the form
// that owns it goes away in the middle of the run (destroyed inside a report,
// or letting go of the worker and living on), and the cancel flag read after
// the end. A layer's tests give a table of its kinds; a kind differs from the
// next only in how it is made.

#include "platform/Thread.h"

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct TMadeWorker {
    TThread* Worker = nullptr;
    // What the run reads (a tablet, a bookshelf, a server); kept until the worker is gone.
    std::shared_ptr<void> Fixture;
};

struct TWorkerKind {
    const char* Name;
    // Makes the worker, not started, owned by AOwner, its callback calling
    // AReported on every report. The worker reports at least once.
    std::function<TMadeWorker(QObject* AOwner, std::function<void()> AReported)> Make;
    // The worker's cancel flag, as its form reads it in the termination handler.
    std::function<bool(TThread*)> Canceled = [](TThread* AWorker) { return AWorker->Terminated(); };
};

// The kind of a worker made from its owner alone and set up by ASetUp, whose
// callback is set with SetCallback; its own Canceled, when it has one, is the
// cancel flag.
template <typename TWorker> TWorkerKind CallbackKind(const char* AName, std::function<void(TWorker&)> ASetUp) {
    TWorkerKind kind{AName, [ASetUp](QObject* owner, std::function<void()> reported) {
                         auto* worker = new TWorker(owner);
                         ASetUp(*worker);
                         worker->SetCallback([reported](auto&&...) { reported(); });
                         return TMadeWorker{worker, nullptr};
                     }};
    if constexpr (requires(TWorker& w) { w.Canceled(); })
        kind.Canceled = [](TThread* worker) { return static_cast<TWorker*>(worker)->Canceled(); };
    return kind;
}

// The owner is destroyed inside the first report: no later report and no
// termination handler reaches it, and the worker ends and frees itself.
void ExpectOwnerCanGoAway(const TWorkerKind& AKind);
// The owner lets go of the worker (Abandon) inside the first report and lives
// on: the same.
void ExpectOwnerCanLetGo(const TWorkerKind& AKind);
// A termination request in the first report reads as canceled in the
// termination handler and after the end.
void ExpectCanceledAfterEnd(const TWorkerKind& AKind);

// All three, for each kind of the table.
void ExpectWorkersLetTheirFormsGo(const std::vector<TWorkerKind>& AKinds);

} // namespace testsupport
