#pragma once

// Repeated benchmark runs: the minimum and maximum statistics over the repetitions, and a main
// that repeats unless the command line says how.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace QuarnBench {

/// The smallest value over the repetitions (a statistic for ComputeStatistics).
inline double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

/// The largest value over the repetitions (a statistic for ComputeStatistics).
inline double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

/// Runs the registered benchmarks with each of `defaults` ("--flag=value") added unless the
/// command line gives that flag itself.
inline int RunBenchmarks(int argc, char** argv, std::initializer_list<const char*> defaults) {
    std::vector<std::string> added;
    std::vector<char*> args(argv, argv + argc);
    for (const char* pszDefault : defaults) {
        const size_t nFlag = std::strcspn(pszDefault, "=");
        if (std::none_of(args.begin() + 1, args.end(), [&](const char* pszArg) {
                return std::strncmp(pszArg, pszDefault, nFlag) == 0;
            })) {
            added.emplace_back(pszDefault);
        }
    }
    for (std::string& arg : added) {
        args.push_back(arg.data());
    }
    int nArgs = static_cast<int>(args.size());
    benchmark::Initialize(&nArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace QuarnBench
