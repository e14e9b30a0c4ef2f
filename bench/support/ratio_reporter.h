// A console reporter that, after the usual table, prints each figure beside its floor with
// their ratio and the target the ratio is held to. A benchmark registered more than once
// (rounds taken in turn) counts by its best run: the highest rate of a per-second counter,
// else the lowest value; load from elsewhere only ever makes a run worse.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace velmar::bench {

struct RatioLine {
  std::string label;          // what the line compares
  std::string figure;         // registered name of Velmar's benchmark, e.g. "process/EM"
  std::string figure_counter;  // counter of that run; empty: real time per iteration
  std::string floor;          // registered name of the benchmark it is held against
  std::string floor_counter;
  bool inverse = false;  // ratio = floor / figure (for rates where the floor is faster)
  bool lower_bound = false;  // the target is a least ratio, not a greatest
  double target = 0;         // 0: no target
  std::string unit;          // how the two values are shown ("ms", "req/s", "MB/s", "MiB")
  double scale = 1;          // shown value = raw value * scale
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads cleanly.
  explicit RatioReporter(std::vector<RatioLine> lines);
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;
  // Extra lines (a figure without a floor, such as the plain-text size) printed first.
  void AddNote(std::string note) { notes_.push_back(std::move(note)); }

 private:
  std::vector<RatioLine> lines_;
  std::vector<std::string> notes_;
  std::map<std::string, std::vector<Run>> runs_;  // every run of each name
};

}  // namespace velmar::bench
