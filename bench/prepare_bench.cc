// Preparation: CS_Prepare of the built library on the generated set, timed with its peak
// memory, each measurement in a fresh process; beside it the floor, the same six files
// deciphered with OpenSSL's Blowfish and split into records without building tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "support/bench_options.h"
#include "support/floor_reader.h"
#include "support/fresh_process.h"
#include "support/plugin_calls.h"
#include "support/ratio_reporter.h"
#include "velmar/build_settings.h"

namespace {

using velmar::bench::ChildMeasurement;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// Runs in the child process. The library is loaded before the memory baseline and the clock are
// taken, so that only the preparation counts; on failure no measurement is printed and the exit
// code is 1.
int ChildPrepare(const std::string& library, const std::string& folder) {
  velmar::bench::PluginCalls calls;
  std::string error;
  if (!velmar::bench::LoadPlugin(library, calls, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::int64_t before = velmar::bench::ResidentKiB();
  const auto start = Clock::now();
  const bool ok = calls.prepare(folder.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) return 1;
  velmar::bench::PrintChildMeasurement(seconds, before);
  return 0;
}

// Takes the baseline and the clock in the same order as ChildPrepare, so that the two measurements
// compare.
int ChildFloor(const std::string& folder) {
  const std::int64_t before = velmar::bench::ResidentKiB();
  const auto start = Clock::now();
  velmar::bench::FloorCounts counts;
  const bool ok = velmar::bench::ReadReferenceFloor(folder, velmar::build::kReferenceKey, counts);
  // Keeps the counts, and so the work behind them, from being optimised away; it stands before the
  // clock is stopped.
  benchmark::DoNotOptimize(counts);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) return 1;
  velmar::bench::PrintChildMeasurement(seconds, before);
  return 0;
}

// Runs one child per iteration and reports its time as the iteration's.
void Measure(benchmark::State& state, std::vector<std::string> args, double plain_bytes) {
  std::int64_t peak = 0;
  std::int64_t growth = 0;
  for (auto _ : state) {
    const ChildMeasurement m = velmar::bench::RunChild(args);
    if (!m.ok) {
      state.SkipWithError("the measuring process failed");
      return;
    }
    // The child's own clock is used, which leaves out starting the process; this needs
    // UseManualTime on the registration.
    state.SetIterationTime(m.seconds);
    peak = std::max(peak, m.peak_kib);
    // The difference is taken within one child and the largest kept: a peak of 300000 KiB over a
    // baseline of 10000 gives 290000.
    growth = std::max(growth, m.peak_kib - m.rss_before_kib);
  }
  // From KiB to MiB: 204800 * 1024 / 1048576 is 200.
  state.counters["peak_MiB"] = static_cast<double>(peak) * 1024 / kMiB;
  state.counters["growth_MiB"] = static_cast<double>(growth) * 1024 / kMiB;
  state.counters["plain_MiB"] = plain_bytes / kMiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(plain_bytes) * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes return before any benchmark is registered. The argument counts are the program
  // name plus the lists given to Measure below, so the two must change together.
  if (argc == 4 && std::string_view(argv[1]) == "--child-prepare") return ChildPrepare(argv[2], argv[3]);
  if (argc == 3 && std::string_view(argv[1]) == "--child-floor") return ChildFloor(argv[2]);

  const velmar::bench::BenchOptions options = velmar::bench::TakeBenchOptions(argc, argv);
  const double plain = static_cast<double>(
      velmar::bench::PlainTextBytes(options.reference, velmar::build::kReferenceKey));
  // The size is also what the memory ratios are set against, so zero ends the run here.
  if (plain == 0) {
    std::fprintf(stderr, "no reference set in %s (run gen-reference --out %s)\n",
                 options.reference.c_str(), options.reference.c_str());
    return 1;
  }
  // options and plain are captured by reference and must last until the benchmarks have run. Five
  // iterations mean five child processes.
  benchmark::RegisterBenchmark("prepare/velmar", [&](benchmark::State& state) {
    Measure(state, {"--child-prepare", options.library, options.reference}, plain);
  })->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("prepare/floor", [&](benchmark::State& state) {
    Measure(state, {"--child-floor", options.reference}, plain);
  })->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  // The last two rows name prepare/velmar on both sides, to set its memory against its own
  // plain_MiB counter: 150 MiB of growth on 100 MiB of text is 1.5.
  velmar::bench::RatioReporter reporter({
      {"preparation time", "prepare/velmar", "", "prepare/floor", "", false, false, 1.5, "ms", 1},
      {"preparation peak memory growth", "prepare/velmar", "growth_MiB", "prepare/floor",
       "growth_MiB", false, false, 0, "MiB", 1},
      {"peak memory growth / plain text", "prepare/velmar", "growth_MiB", "prepare/velmar",
       "plain_MiB", false, false, 2, "MiB", 1},
      {"peak memory (whole process) / plain text", "prepare/velmar", "peak_MiB", "prepare/velmar",
       "plain_MiB", false, false, 3, "MiB", 1},
  });
  char note[160];
  // A long folder name is cut so that the note fits its 160 bytes, terminator included.
  std::snprintf(note, sizeof note, "reference set %s: %.1f MiB of plain text",
                options.reference.c_str(), plain / kMiB);
  reporter.AddNote(note);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
