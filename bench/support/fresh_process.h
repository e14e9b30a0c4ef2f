// Measurements that need a process of their own: the peak resident memory of a process
// only grows, so each measurement of it runs in a fresh copy of the benchmark program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmar::bench {

// The process's resident set (VmRSS) and its high-water mark (VmHWM), in KiB; 0 when
// /proc/self/status cannot be read.
std::int64_t ResidentKiB();
std::int64_t PeakResidentKiB();

// What a child measurement reports on its one line of output.
struct ChildMeasurement {
  double seconds = 0;
  std::int64_t rss_before_kib = 0;  // before the measured work
  std::int64_t peak_kib = 0;        // high-water mark after it
  bool ok = false;
};

// Runs this program again as `/proc/self/exe <args...>` and reads the child's line
// "<seconds> <rss_before_kib> <peak_kib>". Not ok when the child fails.
ChildMeasurement RunChild(const std::vector<std::string>& args);

// The line a child prints for RunChild.
void PrintChildMeasurement(double seconds, std::int64_t rss_before_kib);

}  // namespace velmar::bench
