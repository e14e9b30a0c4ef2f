// The options the benchmark programs take besides Google Benchmark's own.
#pragma once

#include <string>

namespace velmar::bench {

struct BenchOptions {
  std::string reference;  // folder of the generated set (--reference=DIR)
  std::string library;    // libvelmar.so to load (--library=PATH)
};

// Takes --reference=DIR and --library=PATH out of argv (defaults: the build's
// bench-reference folder and libvelmar.so) and leaves the rest for Google Benchmark.
BenchOptions TakeBenchOptions(int& argc, char** argv);

}  // namespace velmar::bench
