// The progress line `velmar group` keeps on a terminal's stderr: rows done (CSV rows or JSON
// Lines lines, the unit the summary counts in), rows per second, time elapsed and, when the
// input's size is known, a bar and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "run_summary.h"

namespace velmar::cli {

class ProgressBar {
 public:
  // Draws on `terminal` only when `enabled`; `total_bytes` is the input's size, 0 when
  // unknown (a pipe).
  ProgressBar(std::FILE* terminal, bool enabled, std::uint64_t total_bytes, RowUnit unit);

  // `rows_done` rows done, `bytes_done` bytes of the input read so far. Redraws at most ten
  // times a second.
  void Advance(std::uint64_t rows_done, std::uint64_t bytes_done);
  // Clears the line so that what follows on the terminal starts clean.
  void Finish();

  // The text of the line, without the carriage return.
  // "[####....]  40% 1200 rows, 600 rows/s, elapsed 0:02, about 0:03 left".
  static std::string Format(std::uint64_t rows, std::uint64_t bytes_done, std::uint64_t total_bytes, double seconds,
                            RowUnit unit);

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* terminal_;
  bool enabled_;
  std::uint64_t total_bytes_;
  RowUnit unit_;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  bool drawn_ = false;
};

}  // namespace velmar::cli
