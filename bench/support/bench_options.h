// The options the benchmark programs take besides Google Benchmark's own.
#pragma once

#include <string>

namespace velmar::bench {

struct BenchOptions {
  std::string reference;  // folder of the generated set (--reference=DIR)
  std::string library;    // libvelmar.so to load (--library=PATH)
  // Rounds of every figure and its floor, taken in turn (--rounds=N); a program that
  // measures in rounds reports the best of each.
  int rounds = 1;
};

// Takes --reference=DIR, --library=PATH and --rounds=N out of argv (defaults: the build's
// bench-reference folder, libvelmar.so and `default_rounds`) and leaves the rest for
// Google Benchmark. A --rounds that is not a whole number from 1 to 100 ends the program
// with a message.
BenchOptions TakeBenchOptions(int& argc, char** argv, int default_rounds = 1);

}  // namespace velmar::bench
