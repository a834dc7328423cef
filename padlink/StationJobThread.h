#pragma once
// What the station backup and the station restore have in common: a worker
// thread that reports its start, its states and its end through one callback
// run on the creating thread (which waits for it), names the failure that
// ended it by the first matching exception class, and keeps the failure's
// message for the form to read after the final report.

#include "Log/UnitCorvelLogFile.h"
#include "padlink/UnitTarvStationPad.h"
#include "platform/Thread.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>

// One line of a failure table: an exception class and the error type it means.
template <class TErrorType> struct TFailureRule {
    bool (*Matches)(const std::exception&);
    TErrorType Type;
};
template <class E, class TErrorType> TFailureRule<TErrorType> FailureOf(TErrorType AType) {
    return {[](const std::exception& e) { return dynamic_cast<const E*>(&e) != nullptr; }, AType};
}
// The type of the first rule the failure matches, else AOtherwise.
template <class TErrorType>
TErrorType FailureType(const std::exception& AFailure, std::initializer_list<TFailureRule<TErrorType>> ARules,
                       TErrorType AOtherwise) {
    for (const TFailureRule<TErrorType>& rule : ARules)
        if (rule.Matches(AFailure))
            return rule.Type;
    return AOtherwise;
}

// TJob: the thread class itself; TCallbackType: its report kinds, with
// Started, Finished, Aborted and Failed given to the constructor.
template <class TJob, class TCallbackType, class TState, class TErrorType>
class TStationJobThread : public TThread {
public:
    using TCallback =
        std::function<void(TJob* ASender, TCallbackType AType, TState AState, int32_t AProgress)>;

    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // Read after the final report.
    TErrorType ErrorType() const { return FErrorType; }
    const QString& ErrorMessage() const { return FErrorMessage; }

protected:
    // The reports that open and close a run, and whether reports still go out
    // once the thread was asked to terminate.
    struct TRunReports {
        TCallbackType Started, Finished, Aborted, Failed;
        TState First, Last;
        bool AfterTermination;
    };
    TStationJobThread(QObject* AParent, QString AClassName, TRunReports AReports)
        : TThread(AParent), FClassName(std::move(AClassName)), FReports(AReports) {
        if (!FReports.AfterTermination)
            SilenceReportsOnTerminate();
    }

    // The job; any exception ends it as a failure.
    virtual void Execute() = 0;
    // Sets ErrorType and ErrorMessage for the failure; gives the line to log.
    virtual QString Failed(const std::exception& AFailure) = 0;

    void run() override {
        Report(FReports.Started, FReports.First, 0);
        try {
            Execute();
            Report(Terminated() ? FReports.Aborted : FReports.Finished, FReports.Last, 0);
        } catch (const std::exception& e) {
            const QString line = Failed(e);
            Report(FReports.Failed, FReports.Last, 0);
            AddLog(FClassName, line);
        }
    }

    void Report(TCallbackType AType, TState AState, int32_t AProgress) {
        if (!FCallback || (!FReports.AfterTermination && Terminated()))
            return;
        Synchronize([&] { FCallback(static_cast<TJob*>(this), AType, AState, AProgress); },
                    LastIfOneOf(AType, {FReports.Finished, FReports.Aborted, FReports.Failed}));
    }
    // Sleeps in 100 ms steps, ending early when asked to terminate.
    void Wait(unsigned AMilliseconds) {
        SleepWhile(AMilliseconds, [this] { return !Terminated(); });
    }

    const QString FClassName;
    TErrorType FErrorType{};
    QString FErrorMessage;

private:
    const TRunReports FReports;
    TCallback FCallback;
};
