// Runs the registered benchmarks and prints, after the usual table, the
// ratio of each benchmark's time to a named baseline measured in the same
// run; with --benchmark_repetitions, the ratio of their medians.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !medians_.contains(run.run_name.str())) {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
        medians_.insert(run.run_name.str());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

// pairs: {benchmark, baseline, label}
struct Ratio {
  std::string measured;
  std::string baseline;
  std::string label;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Ratio& ratio : ratios) {
    auto a = reporter.times().find(ratio.measured);
    auto b = reporter.times().find(ratio.baseline);
    if (a == reporter.times().end() || b == reporter.times().end() || b->second == 0) continue;
    std::printf("%s: %.2fx\n", ratio.label.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
