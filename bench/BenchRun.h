#pragma once
// How the benchmarks that copy files time their work: data made from a fixed
// seed, each timed run prepared outside the timing, worker threads run to
// their end.

#include "TestSupport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

// Fills the whole 8-byte words of the bytes with random words (a few bytes at
// the end may stay as they were).
inline void FillRandom(char* data, qsizetype size, std::mt19937_64& random) {
    for (qsizetype j = 0; j + 8 <= size; j += 8) {
        const uint64_t word = random();
        memcpy(data + j, &word, 8);
    }
}

inline QByteArray RandomBytes(qsizetype size, std::mt19937_64& random) {
    QByteArray bytes(size, Qt::Uninitialized);
    FillRandom(bytes.data(), bytes.size(), random);
    return bytes;
}

// Times the work once per iteration, each time after an untimed preparation,
// and counts the bytes one run moves.
inline void TimeEachRun(benchmark::State& state, int64_t bytesPerRun, const std::function<void()>& prepare,
                        const std::function<void()>& work) {
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        work();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerRun);
}

// Starts the worker and handles this thread's events (its reports among them)
// until it has ended; the guard is only against a hanging worker.
inline void RunWorker(QThread& worker) {
    constexpr int GuardMs = 60 * 60 * 1000;
    if (!testsupport::RunToEnd(worker, GuardMs))
        throw std::runtime_error("the worker did not end");
}

// The median of times (0 of none).
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The wall-clock seconds the work takes.
inline double TimedSeconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}
