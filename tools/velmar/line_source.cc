#include "line_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::cli {

bool FdLineSource::Next(std::string_view& line) {
  long_line_.clear();
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', end_ - begin_);
    if (newline != nullptr) {
      const std::size_t length = static_cast<const char*>(newline) - start + 1;
      begin_ += length;
      if (long_line_.empty()) {
        line = std::string_view(start, length);
      } else {
        long_line_.append(start, length);
        line = long_line_;
      }
      bytes_read_ += line.size();
      return true;
    }
    if (at_end_) {
      if (begin_ == end_ && long_line_.empty()) return false;
      long_line_.append(start, end_ - begin_);
      begin_ = end_;
      line = long_line_;
      bytes_read_ += line.size();
      return true;
    }
    // Keep the partial line: move it to the front, or into long_line_ when it fills the buffer.
    if (begin_ == 0 && end_ == buffer_.size()) {
      long_line_.append(buffer_.data(), end_);
      begin_ = end_ = 0;
    } else if (begin_ > 0) {
      std::memmove(buffer_.data(), start, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    if (n == 0) at_end_ = true;
    end_ += static_cast<std::size_t>(n);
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
