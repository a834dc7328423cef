#pragma once
// The album program's waits for tests: every pause and answer wait runs the
// same steps, only shorter, and the pauses are added up as the time they stand for.

#include "album/UnitOstrabelControl.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>

class TFastOstrabelWaits : public TOstrabelWaits {
public:
    // Pauses are divided by sleepFactor, answer waits by answerFactor; an
    // answer wait lasts at least minAnswerMs, so a program that answers at
    // once is not missed. The longest wait is cut to longestWaitMs, and an
    // answer that may take that long is waited for longAnswerMs, enough for
    // a busy machine.
    explicit TFastOstrabelWaits(int sleepFactor = 50, int answerFactor = 5, int minAnswerMs = 2,
                                int longestWaitMs = 10000, int longAnswerMs = 15000)
        : FFactor(sleepFactor), FAnswerFactor(answerFactor), FMinAnswerMs(minAnswerMs),
          FLongestWaitMs(longestWaitMs), FLongAnswerMs(longAnswerMs) {
        SetOstrabelWaitsForTesting(this);
    }
    // The waits in effect before come back.
    ~TFastOstrabelWaits() override { SetOstrabelWaitsForTesting(FPrevious); }
    TFastOstrabelWaits(const TFastOstrabelWaits&) = delete;
    TFastOstrabelWaits& operator=(const TFastOstrabelWaits&) = delete;

    // For a peer that never answers: its long answer is waited for only briefly.
    static constexpr int HungAnswerMs = 1500;

    void Sleep(unsigned milliseconds) override {
        FSleptMs += milliseconds;
        QThread::msleep(milliseconds / unsigned(FFactor));
    }
    int AnswerWait(int milliseconds) override {
        if (milliseconds >= FLongestWaitMs)
            return FLongAnswerMs;
        return std::max(FMinAnswerMs, milliseconds / FAnswerFactor);
    }
    int LongestWait() override { return FLongestWaitMs; }

    // The pauses so far, at their full length.
    int64_t SleptMs() const { return FSleptMs; }
    void ResetSlept() { FSleptMs = 0; }

private:
    TOstrabelWaits* FPrevious = &OstrabelWaits();
    int FFactor;
    int FAnswerFactor;
    int FMinAnswerMs;
    int FLongestWaitMs;
    int FLongAnswerMs;
    std::atomic<int64_t> FSleptMs{0};
};
