/*
 * Collects benchmark runs as they are reported and compares them in pairs at the end. ReportRuns
 * files each usable run under its function name; Finalize looks up both names of a RatioLine
 * there, picks each side's best value and prints the ratio. Notes must be added before Finalize,
 * which prints them ahead of the table.
 */
#include "support/ratio_reporter.h"

#include <unistd.h>

#include <cstdio>

namespace velmar::bench {
namespace {

double Value(const benchmark::BenchmarkReporter::Run& run, const std::string& counter) {
  if (counter.empty()) return run.GetAdjustedRealTime();  // in the run's own time unit
  const auto found = run.counters.find(counter);
  return found == run.counters.end() ? 0.0 : static_cast<double>(found->second);
}

// The counter's name alone sets the direction; an empty name means time, where lower is better.
bool HigherIsBetter(const std::string& counter) { return counter.ends_with("per_second"); }

// The best of `runs` by `counter` (see the header).
double Best(const std::vector<benchmark::BenchmarkReporter::Run>& runs, const std::string& counter) {
  // `runs` must not be empty, which holds for the lists in runs_: each is created by its first
  // push_back.
  double best = Value(runs.front(), counter);
  for (const auto& run : runs) {
    const double value = Value(run, counter);
    if (HigherIsBetter(counter) ? value > best : value < best) best = value;
  }
  return best;
}

}  // namespace

RatioReporter::RatioReporter(std::vector<RatioLine> lines)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), lines_(std::move(lines)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregates such as means are left out, and so are failed runs. function_name carries no
    // arguments, so runs that differ only in those are pooled.
    if (run.run_type == Run::RT_Iteration && !run.error_occurred) runs_[run.run_name.function_name].push_back(run);
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::FILE* out = stdout;
  std::fprintf(out, "\n");
  for (const std::string& note : notes_) std::fprintf(out, "%s\n", note.c_str());
  std::fprintf(out, "%-40s %16s %16s %8s  %s\n", "figure", "velmar", "floor", "ratio", "target");
  for (const RatioLine& line : lines_) {
    const auto figure = runs_.find(line.figure);
    const auto floor = runs_.find(line.floor);
    if (figure == runs_.end() || floor == runs_.end()) {
      std::fprintf(out, "%-40s (not run)\n", line.label.c_str());
      continue;
    }
    const double a = Best(figure->second, line.figure_counter) * line.scale;
    const double b = Best(floor->second, line.floor_counter) * line.scale;
    // Times of 3 and 2 give 1.50x; with `inverse`, rates of 50 and 200 give 4.00x. The tests for 0
    // keep the division defined, and the scale cancels out.
    const double ratio = line.inverse ? (a == 0 ? 0 : b / a) : (b == 0 ? 0 : a / b);
    std::string target = "-";
    if (line.target > 0) {
      // The unrounded ratio is judged: 1.504 against at most 1.50 is shown as 1.50x yet MISSED.
      const bool met = line.lower_bound ? ratio >= line.target : ratio <= line.target;
      char text[48];
      std::snprintf(text, sizeof text, "%s %.2fx %s", line.lower_bound ? ">=" : "<=", line.target,
                    met ? "met" : "MISSED");
      target = text;
    }
    std::fprintf(out, "%-40s %10.2f %-5s %10.2f %-5s %7.2fx  %s\n", line.label.c_str(), a,
                 line.unit.c_str(), b, line.unit.c_str(), ratio, target.c_str());
  }
  std::fflush(out);
}

}  // namespace velmar::bench
