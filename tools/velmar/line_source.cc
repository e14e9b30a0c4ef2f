#include "line_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::cli {

std::string OverTheLineLimit(std::size_t max_line_bytes) {
  return "longer than " + std::to_string(max_line_bytes) + " bytes, the limit of --max-line-bytes";
}

void FdLineSource::Keep(const char* data, std::size_t size) {
  const std::size_t room = max_line_bytes_ - long_line_.size();
  if (size > room) {
    cut_ = true;
    size = room;
  }
  long_line_.append(data, size);
}

bool FdLineSource::Next(std::string_view& line) {
  long_line_.clear();
  cut_ = false;
  bool started = false;  // part of this line went into long_line_
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - start) + 1 : available;
    const bool ends = newline != nullptr || at_end_;  // the line ends within what was read
    begin_ += length;
    bytes_read_ += length;
    if (skipping_) {
      // The rest of a line handed out cut: not kept.
      if (ends) skipping_ = false;
    } else if (ends) {
      if (!started && length == 0) return false;  // at the end, nothing left
      if (!started && length <= max_line_bytes_) {
        line = std::string_view(start, length);
        return true;
      }
      Keep(start, length);
      line = long_line_;
      return true;
    } else if (length > 0) {
      // No line feed in what was read: keep the partial line, up to the limit, and read on.
      // Past the limit the line is handed out at once and its rest skipped on the next call,
      // so that a reader learns of it without waiting for a line feed that may never come.
      started = true;
      Keep(start, length);
      if (cut_) {
        skipping_ = true;
        line = long_line_;
        return true;
      }
    }
    if (begin_ < end_) continue;
    begin_ = end_ = 0;
    const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    if (n == 0) at_end_ = true;
    end_ = static_cast<std::size_t>(n);
  }
}

bool MemoryLineSource::Next(std::string_view& line) {
  if (text_.empty()) return false;
  const auto newline = text_.find('\n');
  const std::size_t length = newline == std::string_view::npos ? text_.size() : newline + 1;
  line = text_.substr(0, length);
  text_.remove_prefix(length);
  bytes_read_ += length;
  return true;
}

}  // namespace velmar::cli
