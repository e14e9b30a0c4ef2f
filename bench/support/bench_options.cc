#include "support/bench_options.h"

#include <string_view>

namespace velmar::bench {

BenchOptions TakeBenchOptions(int& argc, char** argv) {
  BenchOptions options{VELMAR_BENCH_REFERENCE_DIR, VELMAR_LIBRARY_PATH};
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--reference=")) {
      options.reference = arg.substr(12);
    } else if (arg.starts_with("--library=")) {
      options.library = arg.substr(10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (!options.reference.empty() && options.reference.back() != '/') options.reference += '/';
  return options;
}

}  // namespace velmar::bench
