/*
 * Runs a worker of a given kind and checks what still reaches its owner after the first report.
 * Two of the checks share one routine, which either deletes the owner or abandons the worker
 * inside that report and then waits for the worker to free itself. The third requests termination
 * instead and keeps the worker alive to read its cancel flag. All handle events while waiting, so
 * reports can be delivered.
 */
#include "WorkerChecks.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

// Generous: a worker on a loaded machine may take long to notice the request.
constexpr int EndLimitMs = 120000;

// What a form keeps; freed with its owner, so a late call shows under the
// address sanitizer as well as in the counts.
struct TForm : QObject {
    using QObject::QObject;
    int Reports = 0;
};

enum class TLeave { Destroy, Abandon };

void ExpectNothingReachesTheFormAfter(const TWorkerKind& AKind, TLeave AHow) {
    SCOPED_TRACE(AKind.Name);
    auto* owner = new QObject;
    auto* form = new TForm(owner);
    TThread* worker = nullptr;
    int reports = 0;
    int reportsAfterLeaving = 0;
    int terminations = 0;
    bool left = false;
    // The callback reads worker by reference, so it may be assigned after Make as long as that
    // happens before start(). made also keeps the fixture until this function returns.
    TMadeWorker made = AKind.Make(owner, [&, form, owner] {
        ++reports;
        if (left) {
            ++reportsAfterLeaving;
            return;
        }
        ++form->Reports;
        left = true;
        // Deleting the owner frees the form with it, so from here on the callback may touch only
        // the local counters.
        if (AHow == TLeave::Destroy)
            delete owner;
        else
            worker->Abandon();
    });
    worker = made.Worker;
    ASSERT_NE(worker, nullptr);
    worker->SetOnTerminate([&, form](TThread*) {
        ++terminations;
        ++form->Reports;
    });
    // Turns null when the worker is deleted, which is how its freeing itself is observed.
    const QPointer<TThread> watch(worker);
    worker->start();
    const bool ended = ProcessEventsUntil([&] { return left || worker->isFinished(); }, EndLimitMs);
    if (!left) {
        // It ended without a report: let it go so it does not stay behind.
        worker->SetOnTerminate(nullptr);
        worker->Abandon();
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return watch.isNull(); }, EndLimitMs)) << "the worker stays";
    EXPECT_TRUE(ended);
    EXPECT_TRUE(left) << "the worker did not report";
    EXPECT_EQ(reportsAfterLeaving, 0);
    EXPECT_EQ(terminations, 0);
    // After a report under Destroy the callback has already deleted the owner; in the other cases
    // it is still alive here.
    if (AHow == TLeave::Abandon || !left)
        delete owner;
}

} // namespace

void ExpectOwnerCanGoAway(const TWorkerKind& AKind) {
    ExpectNothingReachesTheFormAfter(AKind, TLeave::Destroy);
}

void ExpectOwnerCanLetGo(const TWorkerKind& AKind) {
    ExpectNothingReachesTheFormAfter(AKind, TLeave::Abandon);
}

void ExpectCanceledAfterEnd(const TWorkerKind& AKind) {
    SCOPED_TRACE(AKind.Name);
    QObject owner;
    TThread* worker = nullptr;
    bool asked = false;
    TMadeWorker made = AKind.Make(&owner, [&] {
        if (!asked) {
            asked = true;
            worker->Terminate();
        }
    });
    worker = made.Worker;
    ASSERT_NE(worker, nullptr);
    // Destroyed before made and owner, so the worker goes while its fixture still exists, and it
    // leaves its parent's children before the owner is destroyed.
    std::unique_ptr<TThread> holder(worker);
    bool ended = false;
    bool canceledAtEnd = false;
    worker->SetOnTerminate([&](TThread* sender) {
        ended = true;
        canceledAtEnd = AKind.Canceled(sender);
    });
    worker->start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended; }, EndLimitMs));
    ASSERT_TRUE(worker->wait(QDeadlineTimer(EndLimitMs)));
    EXPECT_TRUE(asked) << "the worker did not report";
    EXPECT_TRUE(canceledAtEnd);
    EXPECT_TRUE(AKind.Canceled(worker));
}

void ExpectWorkersLetTheirFormsGo(const std::vector<TWorkerKind>& AKinds) {
    for (const TWorkerKind& kind : AKinds) {
        ExpectOwnerCanGoAway(kind);
        ExpectOwnerCanLetGo(kind);
        ExpectCanceledAfterEnd(kind);
    }
}

} // namespace testsupport
