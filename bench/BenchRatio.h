#pragma once
// The goal lines every benchmark prints, one per comparison, for people and
// scripts alike: "ratio: <ours / peer>", then the peer, what was compared and
// the goal, e.g.
//   ratio: 1.152  ours / vipsthumbnail: thumbnails per second on one thread (goal >= 1.00: met)
// A ratio above 1 means ours is faster. NoGoal marks a line for information.

#include <cstdio>

inline constexpr double NoGoal = -1;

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
