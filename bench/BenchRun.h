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
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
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

// Two sides of a comparison timed in alternating pairs, A then B (ABAB...),
// each run after its untimed preparation, so that on a shared machine both
// meet the same load; the medians are compared.
class TAlternatingPairs {
public:
    struct TSide {
        std::string Name; // one word: it also names the benchmark's counter
        std::function<void()> Prepare;
        std::function<void()> Work;
    };

    TAlternatingPairs(TSide AA, TSide AB) : FA(std::move(AA)), FB(std::move(AB)) {}

    // Times one pair per iteration.
    void Run(benchmark::State& state) {
        for (auto _ : state) {
            FA.Prepare();
            FSecondsA.push_back(TimedSeconds(FA.Work));
            FB.Prepare();
            FSecondsB.push_back(TimedSeconds(FB.Work));
        }
        state.counters[FA.Name + "_s"] = MedianA();
        state.counters[FB.Name + "_s"] = MedianB();
    }
    double MedianA() const { return Median(FSecondsA); }
    double MedianB() const { return Median(FSecondsB); }
    // One line per pair: "pair 1: cp 0.512 s, ours 0.530 s".
    void PrintPairs() const {
        for (size_t i = 0; i < FSecondsA.size(); ++i)
            std::printf("pair %zu: %s %.3f s, %s %.3f s\n", i + 1, FA.Name.c_str(), FSecondsA[i], FB.Name.c_str(),
                        FSecondsB[i]);
    }

private:
    TSide FA;
    TSide FB;
    std::vector<double> FSecondsA;
    std::vector<double> FSecondsB;
};
