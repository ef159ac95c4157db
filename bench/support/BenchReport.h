#pragma once

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace BenchReport {

// Milliseconds one run of `work` takes.
inline double measure(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The middle of several runs' figures, which one disturbed run cannot move.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One result line: "<case> ours_ms=<x> baseline_ms=<y> ratio=<x/y>", the times to three places so that the
// quickest baselines still show.
inline void print(const char *name, double oursMs, double baselineMs)
{
    std::printf("%s ours_ms=%.3f baseline_ms=%.3f ratio=%.2f\n", name, oursMs, baselineMs,
                baselineMs > 0 ? oursMs / baselineMs : 0.0);
    std::fflush(stdout);
}

}
