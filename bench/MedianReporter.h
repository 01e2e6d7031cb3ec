// A console reporter that also keeps each benchmark's median wall-clock time by its arguments, so that a
// benchmark's main can print ratios that come out of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Median real time (in the benchmark's unit) by the run's arguments ("1000", "0", ...).
    std::map<std::string, double> medians;
    // The same by "function/args", for a benchmark that runs several functions with the same arguments.
    std::map<std::string, double> named;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[r.run_name.args] = r.GetAdjustedRealTime();
                named[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
            }
    }
};
