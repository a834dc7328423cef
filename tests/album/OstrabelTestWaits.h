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
    // once is not missed. The longest wait is cut to longestWaitMs.
    explicit TFastOstrabelWaits(int sleepFactor = 50, int answerFactor = 5, int minAnswerMs = 2,
                                int longestWaitMs = 10000)
        : FFactor(sleepFactor), FAnswerFactor(answerFactor), FMinAnswerMs(minAnswerMs),
          FLongestWaitMs(longestWaitMs) {
        SetOstrabelWaitsForTesting(this);
    }
    // The waits in effect before come back.
    ~TFastOstrabelWaits() override { SetOstrabelWaitsForTesting(FPrevious); }
    TFastOstrabelWaits(const TFastOstrabelWaits&) = delete;
    TFastOstrabelWaits& operator=(const TFastOstrabelWaits&) = delete;

    void Sleep(unsigned milliseconds) override {
        FSleptMs += milliseconds;
        QThread::msleep(milliseconds / unsigned(FFactor));
    }
    int AnswerWait(int milliseconds) override { return std::max(FMinAnswerMs, milliseconds / FAnswerFactor); }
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
    std::atomic<int64_t> FSleptMs{0};
};
