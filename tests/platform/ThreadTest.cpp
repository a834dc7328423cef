#include "platform/Thread.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A worker that reports its steps, then "aborted" when asked to stop or
// "finished": the shape of every worker of the system.
class TStepWorker : public TThread {
public:
    enum class TKind { Step, Aborted, Finished };
    using TCallback = std::function<void(TStepWorker* Sender, TKind AKind, int AStep)>;

    TStepWorker(QObject* AOwner, int ASteps, TCallback ACallback, bool ASilent = false, bool AMarksEnd = true)
        : TThread(AOwner), FSteps(ASteps), FCallback(std::move(ACallback)), FMarksEnd(AMarksEnd) {
        if (ASilent)
            SilenceReportsOnTerminate();
    }
    ~TStepWorker() override { TerminateAndWait(); }

    // Released on the worker just before each report is handed over.
    QSemaphore AboutToReport;
    // After its last report the worker winds down until this is released
    // (as a worker closes its device); unless HoldsAfterEnd is false.
    QSemaphore WindDown;
    bool HoldsAfterEnd = false;

protected:
    void run() override {
        for (int step = 0; step < FSteps && !Terminated(); ++step)
            Report(TKind::Step, step);
        Report(Terminated() ? TKind::Aborted : TKind::Finished, FSteps);
        if (HoldsAfterEnd)
            WindDown.acquire();
    }

private:
    void Report(TKind AKind, int AStep) {
        AboutToReport.release();
        const bool last = FMarksEnd && AKind != TKind::Step;
        Synchronize([&] { FCallback(this, AKind, AStep); }, last ? TReportKind::rkLast : TReportKind::rkStep);
    }

    int FSteps;
    TCallback FCallback;
    bool FMarksEnd;
};

using TKind = TStepWorker::TKind;

// What a form keeps; freed with its owner, so a late call shows under the
// address sanitizer as well as in the counts.
struct TForm : QObject {
    using QObject::QObject;
    int Reports = 0;
};

template <class T> bool EndsAndGoes(const QPointer<T>& AWorker) {
    return testsupport::ProcessEventsUntil([&] { return AWorker.isNull(); }, 60000);
}

TEST(Thread, TheCancelFlagStaysSetAfterTheEnd) {
    std::vector<TKind> kinds;
    TStepWorker worker(nullptr, 5, [&](TStepWorker* sender, TKind kind, int step) {
        kinds.push_back(kind);
        if (step == 1)
            sender->Terminate();
    });
    bool canceledAtEnd = false;
    worker.SetOnTerminate([&](TThread* sender) { canceledAtEnd = sender->Terminated(); });
    ASSERT_TRUE(testsupport::RunToEnd(worker));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return canceledAtEnd; }));
    EXPECT_EQ(kinds, (std::vector<TKind>{TKind::Step, TKind::Step, TKind::Aborted}));
    EXPECT_TRUE(worker.Terminated());
    // Qt's own request, which the threads used to read, is gone by now.
    EXPECT_FALSE(static_cast<QThread&>(worker).isInterruptionRequested());
}

// A thread may still report its end after a termination request, or drop
// every report from then on.
TEST(Thread, ReportsAfterATerminationRequestOnlyWhenNotSilenced) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        std::vector<TKind> kinds;
        TStepWorker worker(
            nullptr, 5,
            [&](TStepWorker* sender, TKind kind, int) {
                kinds.push_back(kind);
                sender->Terminate();
            },
            silent);
        ASSERT_TRUE(testsupport::RunToEnd(worker));
        QCoreApplication::processEvents();
        const std::vector<TKind> expected =
            silent ? std::vector<TKind>{TKind::Step} : std::vector<TKind>{TKind::Step, TKind::Aborted};
        EXPECT_EQ(kinds, expected);
    }
}

TEST(Thread, TheTerminationHandlerRunsOnceAfterTheLastReportAndThenTheThreadGoes) {
    std::vector<QString> events;
    auto* worker = new TStepWorker(nullptr, 3, [&](TStepWorker*, TKind kind, int step) {
        events.push_back(kind == TKind::Finished ? QStringLiteral("finished") : QString::number(step));
    });
    QPointer<TStepWorker> watch(worker);
    worker->SetFreeOnTerminate(true);
    worker->SetOnTerminate([&](TThread* sender) {
        EXPECT_EQ(sender, watch.data());
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        events.push_back("terminated");
    });
    worker->start();
    ASSERT_TRUE(EndsAndGoes(watch));
    EXPECT_EQ(events, (std::vector<QString>{"0", "1", "2", "finished", "terminated"}));
}

// The form goes away at the three moments a worker can be in: running a report
// on the form's thread, waiting for a report that has not run yet, or working.
// Nothing reaches the form afterwards, nobody waits, and the worker ends and
// frees itself.
TEST(Thread, TheOwnerGoesAwayInTheMiddleOfTheRun) {
    enum class TMoment { InsideAReport, WhileAReportWaits, WhileItWorks };
    for (const TMoment moment : {TMoment::InsideAReport, TMoment::WhileAReportWaits, TMoment::WhileItWorks}) {
        SCOPED_TRACE(int(moment));
        auto* owner = new QObject;
        auto* form = new TForm(owner);
        int reports = 0;
        int reportsAfterOwner = 0;
        bool ownerGone = false;
        bool terminated = false;
        auto* worker = new TStepWorker(owner, 1000, [&, form, owner](TStepWorker*, TKind, int) {
            ++reports;
            if (ownerGone) {
                ++reportsAfterOwner;
                return;
            }
            ++form->Reports;
            if (moment == TMoment::InsideAReport) {
                ownerGone = true;
                delete owner;
            }
        });
        worker->SetOnTerminate([&](TThread*) { terminated = true; });
        QPointer<TStepWorker> watch(worker);
        worker->start();
        if (moment == TMoment::WhileAReportWaits) {
            // This thread handles no event: the worker hands its first report over and waits.
            ASSERT_TRUE(worker->AboutToReport.tryAcquire(1, 30000));
            ownerGone = true;
            delete owner;
        } else if (moment == TMoment::WhileItWorks) {
            ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return reports >= 3; }));
            ownerGone = true;
            delete owner;
        }
        ASSERT_TRUE(EndsAndGoes(watch));
        EXPECT_EQ(reportsAfterOwner, 0);
        EXPECT_FALSE(terminated);
        EXPECT_LT(reports, 1000);
    }
}

// A form that closes but lives on lets go of its worker: no later report and no
// termination handler reaches it, and the worker frees itself.
TEST(Thread, AnAbandonedWorkerEndsOnItsOwn) {
    TForm form;
    int reportsAfterAbandon = 0;
    bool abandoned = false;
    bool terminated = false;
    auto* worker = new TStepWorker(&form, 1000, [&](TStepWorker* sender, TKind, int) {
        if (abandoned) {
            ++reportsAfterAbandon;
            return;
        }
        abandoned = true;
        sender->Abandon();
    });
    worker->SetOnTerminate([&](TThread*) { terminated = true; });
    QPointer<TStepWorker> watch(worker);
    worker->start();
    ASSERT_TRUE(EndsAndGoes(watch));
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(reportsAfterAbandon, 0);
    EXPECT_FALSE(terminated);
}

// Letting go of a worker that never ran, or that has ended, frees it at once.
TEST(Thread, AbandoningAWorkerThatDoesNotRunFreesIt) {
    for (const bool ran : {false, true}) {
        SCOPED_TRACE(ran);
        auto* worker = new TStepWorker(nullptr, 1, [](TStepWorker*, TKind, int) {});
        QPointer<TStepWorker> watch(worker);
        if (ran) {
            ASSERT_TRUE(testsupport::RunToEnd(*worker));
            QCoreApplication::processEvents();
        }
        worker->Abandon();
        ASSERT_TRUE(EndsAndGoes(watch));
    }
}

// Deleting a worker that waits for a report the form's thread has not run
// (a form that holds its worker and is destroyed) neither hangs nor runs the
// report.
TEST(Thread, DeletingAWorkerThatWaitsForAReportDoesNotHang) {
    int reports = 0;
    auto worker = std::make_unique<TStepWorker>(nullptr, 1000, [&](TStepWorker*, TKind, int) { ++reports; });
    worker->start();
    ASSERT_TRUE(worker->AboutToReport.tryAcquire(1, 30000));
    worker.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
}

// The owner hears once that the reports have ended: just before the last
// report, while the thread still winds down after it; or, for a worker that
// marks no last report, at the end of the run before the termination handler.
TEST(Thread, TheReportsEndWithTheLastReportNotWithTheThread) {
    for (const bool marksEnd : {true, false}) {
        SCOPED_TRACE(marksEnd);
        std::vector<QString> events;
        bool endedInLastReport = false;
        QPointer<TStepWorker> watch;
        auto* worker = new TStepWorker(
            nullptr, 2,
            [&](TStepWorker* sender, TKind kind, int step) {
                if (kind != TKind::Step)
                    endedInLastReport = sender->ReportsEnded();
                events.push_back(kind == TKind::Step ? QString::number(step) : QStringLiteral("finished"));
            },
            false, marksEnd);
        watch = worker;
        worker->HoldsAfterEnd = true;
        worker->SetFreeOnTerminate(true);
        worker->SetOnReportsEnded([&](TThread* sender) {
            EXPECT_EQ(sender, watch.data());
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            events.push_back("ended");
        });
        worker->SetOnTerminate([&](TThread*) { events.push_back("terminated"); });
        worker->start();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return events.size() >= 3; }));
        if (marksEnd) {
            // The last report has run; the thread still winds down.
            EXPECT_TRUE(worker->ReportsEnded());
            EXPECT_TRUE(worker->isRunning());
            EXPECT_TRUE(endedInLastReport);
            EXPECT_EQ(events, (std::vector<QString>{"0", "1", "ended", "finished"}));
        } else {
            EXPECT_FALSE(endedInLastReport);
        }
        worker->WindDown.release();
        ASSERT_TRUE(EndsAndGoes(watch));
        const std::vector<QString> expected =
            marksEnd ? std::vector<QString>{"0", "1", "ended", "finished", "terminated"}
                     : std::vector<QString>{"0", "1", "finished", "ended", "terminated"};
        EXPECT_EQ(events, expected);
    }
}

// A form that lets go of its worker hears of the end no more, also when it
// lets go inside a report.
TEST(Thread, AnAbandonedWorkerDoesNotTellTheEndOfItsReports) {
    bool told = false;
    auto* worker = new TStepWorker(nullptr, 3, [](TStepWorker* sender, TKind, int step) {
        if (step == 1)
            sender->Abandon();
    });
    QPointer<TStepWorker> watch(worker);
    worker->SetOnReportsEnded([&](TThread*) { told = true; });
    worker->start();
    ASSERT_TRUE(EndsAndGoes(watch));
    EXPECT_FALSE(told);
}

// The report watch holds a worker on its own thread before its first report:
// nothing of it has reached the owner until it is let go.
TEST(Thread, TheReportWatchHoldsAWorkerBeforeItsFirstReport) {
    QSemaphore held;
    QSemaphore go;
    std::atomic<int> seen = 0;
    const TThread::TReportWatch before =
        TThread::SetReportWatch([&](TThread*, TThread::TReportKind, TThread::TReportMoment moment) {
            if (moment == TThread::TReportMoment::rmBefore && seen++ == 0) {
                held.release();
                go.acquire();
            }
        });
    const auto restore = qScopeGuard([&] { TThread::SetReportWatch(before); });
    int reports = 0;
    TStepWorker worker(nullptr, 2, [&](TStepWorker*, TKind, int) { ++reports; });
    worker.start();
    ASSERT_TRUE(held.tryAcquire(1, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(worker.ReportsEnded());
    go.release();
    ASSERT_TRUE(testsupport::RunToEnd(worker));
    EXPECT_EQ(reports, 3);
}

// A termination request wakes a worker in a pause at once.
// What a worker's thread still holds after its run: its thread-local objects
// go after the run, and Qt's own hold on the thread after them.
std::atomic<bool> threadLocalsGone{false};
struct TSlowThreadLocal {
    ~TSlowThreadLocal() {
        QThread::msleep(150); // a thread descheduled on its way out
        threadLocalsGone = true;
    }
};

class TThreadLocalWorker : public TThread {
protected:
    void run() override {
        thread_local TSlowThreadLocal local;
        (void)&local;
    }
};

// Qt's threads are detached: without the wait, a deleted worker's thread
// could still be on its way out when the program ends.
TEST(Thread, ADeletedWorkerLeavesNoThreadBehind) {
    for (const bool freesItself : {false, true}) {
        SCOPED_TRACE(freesItself ? "freed on termination" : "deleted by its owner");
        threadLocalsGone = false;
        auto* worker = new TThreadLocalWorker;
        QPointer<TThread> alive(worker);
        worker->SetFreeOnTerminate(freesItself);
        worker->start();
        if (freesItself) {
            ASSERT_TRUE(EndsAndGoes(alive));
        } else {
            ASSERT_TRUE(worker->wait(20000));
            delete worker;
        }
        EXPECT_TRUE(threadLocalsGone);
    }
    // A worker that never ran is deleted at once.
    delete new TThreadLocalWorker;
}

TEST(Thread, TerminateEndsAPause) {
    class TPausing : public TThread {
    public:
        ~TPausing() override { TerminateAndWait(); }
        QSemaphore Pausing;
        bool Completed = true;

    protected:
        void run() override {
            Pausing.release();
            Completed = Pause(600000);
        }
    } worker;
    worker.start();
    ASSERT_TRUE(worker.Pausing.tryAcquire(1, 30000));
    worker.Terminate();
    ASSERT_TRUE(worker.wait(QDeadlineTimer(60000)));
    EXPECT_FALSE(worker.Completed);
}

} // namespace
