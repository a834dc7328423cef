#pragma once
// The checks every kind of worker thread passes, whatever it does: the form
// that owns it goes away in the middle of the run (destroyed inside a report,
// or letting go of the worker and living on), and the cancel flag read after
// the end. A layer's tests give a table of its kinds; a kind differs from the
// next only in how it is made.

#include "platform/Thread.h"

#include <functional>
#include <memory>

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
