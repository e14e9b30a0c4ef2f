// The progress line of velmar group, as a terminal shows it: the same unit as the summary
// (CSV rows or JSON Lines lines), named, with the rate, the time and, for a file, the bar and
// the time left.
#include "progress_bar.h"

#include <gtest/gtest.h>

namespace {

using velmar::cli::ProgressBar;
using velmar::cli::RowUnit;

TEST(ProgressBar, CountsAndNamesTheSummarysUnit) {
  EXPECT_EQ(ProgressBar::Format(1200, 400, 1000, 2.0, RowUnit::kCsvRows),
            "[############..................]  40% 1200 rows, 600 rows/s, elapsed 0:02, about 0:03 left");
  EXPECT_EQ(ProgressBar::Format(90, 0, 0, 3.0, RowUnit::kLines), "90 lines, 30 lines/s, elapsed 0:03");
  EXPECT_EQ(ProgressBar::Format(7, 1000, 1000, 3725.0, RowUnit::kCsvRows),
            "[##############################] 100% 7 rows, 0 rows/s, elapsed 1:02:05");
}

}  // namespace
