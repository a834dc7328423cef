#pragma once
// The goal lines every benchmark prints, one per comparison, for people and
// scripts alike: "ratio: <ours / peer>", then the peer, what was compared and
// the goal, e.g.
//   ratio: 1.152  ours / vipsthumbnail: thumbnails per second on one thread (goal >= 1.00: met)
// A ratio above 1 means ours is faster. NoGoal marks a line for information.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

inline constexpr double NoGoal = -1;

// Keeps the time per iteration of every benchmark, for the ratios of
// benchmarks that do the same work once per iteration: of repeated runs the
// median, else the run itself.
class TRunTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
                FSeconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Iterations per second of the benchmark of that name; 0 when it did not run.
    double Rate(const std::string& name) const {
        const auto it = FSeconds.find(name);
        return it == FSeconds.end() || it->second <= 0 ? 0.0 : 1.0 / it->second;
    }

private:
    std::map<std::string, double> FSeconds;
};

// ours and peer are throughputs of the same work (the same unit for both).
inline void PrintRatio(double ours, double peer, const char* peerName, const char* measure, double goal) {
    if (ours <= 0 || peer <= 0) {
        std::printf("ratio: n/a  ours / %s: %s (not measured)\n", peerName, measure);
        return;
    }
    const double ratio = ours / peer;
    if (goal < 0) {
        std::printf("ratio: %.3f  ours / %s: %s (for information, no goal)\n", ratio, peerName, measure);
        return;
    }
    std::printf("ratio: %.3f  ours / %s: %s (goal >= %.2f: %s)\n", ratio, peerName, measure, goal,
                ratio >= goal ? "met" : "MISSED");
}
