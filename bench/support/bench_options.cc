/*
 * Takes the benchmarks' shared options out of the command line, over defaults fixed at build time,
 * and leaves the other arguments in order for the caller to parse.
 */
#include "support/bench_options.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmar::bench {

BenchOptions TakeBenchOptions(int& argc, char** argv, int default_rounds) {
  BenchOptions options{VELMAR_BENCH_REFERENCE_DIR, VELMAR_LIBRARY_PATH, default_rounds};
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--reference=")) {
      options.reference = arg.substr(12);
    } else if (arg.starts_with("--library=")) {
      options.library = arg.substr(10);
    } else if (arg.starts_with("--rounds=")) {
      const std::string text(arg.substr(9));
      char* end = nullptr;
      const long rounds = std::strtol(text.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "5x" leaves end at the x and is
      // refused.
      if (text.empty() || *end != '\0' || rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "--rounds=%s: give a whole number from 1 to 100\n", text.c_str());
        std::exit(2);
      }
      options.rounds = static_cast<int>(rounds);
    } else {
      // kept never passes i, so no unread argument is overwritten.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // Callers append names such as "requests/" directly.
  if (!options.reference.empty() && options.reference.back() != '/') options.reference += '/';
  return options;
}

}  // namespace velmar::bench
