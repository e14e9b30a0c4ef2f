/*
 * Redraws one status line in place on a terminal. Advance limits how often that happens and draws
 * the text Format builds from its arguments alone; Finish wipes the line if one was drawn. When
 * disabled, both leave the terminal alone.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cinttypes>

namespace velmar::cli {

ProgressBar::ProgressBar(std::FILE* terminal, bool enabled, std::uint64_t total_bytes, RowUnit unit)
    : terminal_(terminal), enabled_(enabled), total_bytes_(total_bytes), unit_(unit), start_(Clock::now()),
      last_draw_(start_) {}

void ProgressBar::Advance(std::uint64_t rows_done, std::uint64_t bytes_done) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // Nothing for the first tenth of a second, so short runs leave no trace.
  if (now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The carriage return goes back to the line's start, and the escape sequence erases what a
  // longer earlier text left behind.
  std::fprintf(terminal_, "\r%s\033[K", Format(rows_done, bytes_done, total_bytes_, seconds, unit_).c_str());
  // The line has no newline, so it is flushed by hand to show at once.
  std::fflush(terminal_);
}

void ProgressBar::Finish() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
}

std::string ProgressBar::Format(std::uint64_t rows, std::uint64_t bytes_done, std::uint64_t total_bytes,
                                double seconds, RowUnit unit) {
  std::string line;
  if (total_bytes > 0) {
    // Capped because an input that grows while being read would otherwise make the count of dots
    // below negative.
    const double fraction = std::min(1.0, static_cast<double>(bytes_done) / static_cast<double>(total_bytes));
    constexpr int kWidth = 30;
    // A fraction of 0.4 fills 12 of the 30 places.
    const int filled = static_cast<int>(fraction * kWidth);
    line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof(percent), "%3d%% ", static_cast<int>(fraction * 100));
    line += percent;
  }
  const double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0;
  const char* name = UnitName(unit);
  char text[128];
  std::snprintf(text, sizeof(text), "%" PRIu64 " %s, %.0f %s/s, elapsed %s", rows, name, rate, name,
                ClockText(seconds).c_str());
  line += text;
  if (total_bytes > 0 && bytes_done > 0 && bytes_done < total_bytes) {
    // Assumes the rest is read at the pace so far: 40 of 100 bytes in 2 seconds leaves 2 * 60 / 40
    // = 3 seconds. The condition above rules out a zero divisor and an unsigned wrap.
    const double left = seconds * static_cast<double>(total_bytes - bytes_done) / static_cast<double>(bytes_done);
    line += ", about " + ClockText(left) + " left";
  }
  return line;
}

}  // namespace velmar::cli
