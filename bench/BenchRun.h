#pragma once
// What the benchmarks that print a summary after their run share: the run of
// the benchmarks named on the command line, and the machine's load beside
// the figures.
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

// False when the command line holds an argument the library does not take.
inline bool RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// The one-minute load average (0 when it cannot be read).
inline double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

} // namespace bench
