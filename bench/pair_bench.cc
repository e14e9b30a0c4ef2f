// Two builds of the library timed against each other in one process: the built
// libvelmar.so (A) and --library=PATH (B, another file) are both loaded and prepared from
// the same set, and answer the same requests of one method in alternating blocks (A then
// B, then B then A, ...). Each block is timed by the thread's CPU clock, and A/B is taken
// block by block: a drift in the machine's speed falls on both sides of every pair, where
// two runs of `velmar_bench_group` minutes apart can differ by half. Both sets of tables
// are in memory at once, so each side sees more cache misses than it would alone.
//
//   velmar_bench_pair --library=B [--reference=DIR] [--method=apc] [--blocks=200] [--block=500]
#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/bench_options.h"
#include "support/plugin_calls.h"

namespace {

constexpr std::size_t kCapacity = 1 << 20;
// A pair of blocks is taken before the counted ones, so that both sides start warm.
constexpr int kWarmPairs = 2;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The whole number in `text`, from 1 to `most`, or the program ends with a message.
long WholeNumber(std::string_view option, std::string_view text, long most) {
  const std::string copy(text);
  char* end = nullptr;
  const long value = std::strtol(copy.c_str(), &end, 10);
  if (copy.empty() || *end != '\0' || value < 1 || value > most) {
    std::fprintf(stderr, "%.*s=%s: give a whole number from 1 to %ld\n",
                 static_cast<int>(option.size()), option.data(), copy.c_str(), most);
    std::exit(2);
  }
  return value;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string built = VELMAR_LIBRARY_PATH;
  velmar::bench::BenchOptions options = velmar::bench::TakeBenchOptions(argc, argv);
  std::string method = "apc";
  long blocks = 200;
  long block = 500;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--method=")) {
      method = arg.substr(9);
    } else if (arg.starts_with("--blocks=")) {
      blocks = WholeNumber("--blocks", arg.substr(9), 100000);
    } else if (arg.starts_with("--block=")) {
      block = WholeNumber("--block", arg.substr(8), 1000000);
    } else {
      std::fprintf(stderr, "unknown option %s\nusage: velmar_bench_pair --library=OTHER.so "
                   "[--reference=DIR] [--method=apc] [--blocks=200] [--block=500]\n", argv[i]);
      return 2;
    }
  }
  if (options.library == built) {
    std::fprintf(stderr, "give --library=PATH: the build to time against %s\n", built.c_str());
    return 2;
  }

  velmar::bench::PluginCalls a;
  velmar::bench::PluginCalls b;
  std::string error;
  if (!velmar::bench::LoadPlugin(built, a, error) ||
      !velmar::bench::LoadPlugin(options.library, b, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The loader answers a file it has loaded already with the same copy.
  if (a.process == b.process) {
    std::fprintf(stderr, "%s is the built library itself: copy it first\n", options.library.c_str());
    return 2;
  }
  if (!a.prepare(options.reference.c_str()) || !b.prepare(options.reference.c_str())) {
    std::fprintf(stderr, "CS_Prepare failed on %s\n", options.reference.c_str());
    return 1;
  }
  const std::string path = options.reference + "requests/" + method + ".jsonl";
  std::ifstream in(path);
  std::vector<std::string> requests;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) requests.push_back(line);
  }
  if (requests.empty()) {
    std::fprintf(stderr, "%s: no requests (is --method one of em, nrd, acc, pcc, ncc, apc, nac?)\n",
                 path.c_str());
    return 1;
  }

  std::vector<char> buffer(kCapacity);
  std::size_t next = 0;
  long long bytes = 0;
  const auto run = [&](const velmar::bench::PluginCalls& calls, std::size_t first) {
    const double start = ThreadSeconds();
    for (long i = 0; i < block; ++i) {
      const std::string& request = requests[(first + static_cast<std::size_t>(i)) % requests.size()];
      bytes += calls.process(0, request.c_str(), buffer.data(), kCapacity);
    }
    return ThreadSeconds() - start;
  };
  std::vector<double> ratios;
  std::vector<double> a_times;
  std::vector<double> b_times;
  for (long pair = 0; pair < blocks + kWarmPairs; ++pair) {
    double a_time = 0;
    double b_time = 0;
    if (pair % 2 == 0) {
      a_time = run(a, next);
      b_time = run(b, next);
    } else {
      b_time = run(b, next);
      a_time = run(a, next);
    }
    next = (next + static_cast<std::size_t>(block)) % requests.size();
    if (pair < kWarmPairs) continue;
    ratios.push_back(a_time / b_time);
    a_times.push_back(a_time);
    b_times.push_back(b_time);
  }
  const double per_request = 1e6 / static_cast<double>(block);
  std::printf("%s: %zu requests, %ld pairs of blocks of %ld\n", method.c_str(), requests.size(),
              blocks, block);
  std::printf("  A %s\n  B %s\n", built.c_str(), options.library.c_str());
  std::printf("  A/B time a block: median %.3f (quartiles %.3f, %.3f)\n", Quantile(ratios, 0.5),
              Quantile(ratios, 0.25), Quantile(ratios, 0.75));
  std::printf("  a request, median of the blocks: A %.2f us, B %.2f us (%lld response bytes)\n",
              Quantile(a_times, 0.5) * per_request, Quantile(b_times, 0.5) * per_request, bytes);
  return 0;
}
