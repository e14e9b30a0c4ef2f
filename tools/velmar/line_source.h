// The lines of an input, each with its line break ("\n"; the last line may have none), read
// from a file descriptor in large blocks or taken from memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::cli {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line; valid until the next call. False at the end of the input or on a read
  // error (failed() then tells).
  virtual bool Next(std::string_view& line) = 0;
  virtual bool failed() const { return false; }
  // Bytes handed out so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

 protected:
  std::uint64_t bytes_read_ = 0;
};

class FdLineSource : public LineSource {
 public:
  // Reads `fd`, which the caller keeps open (and closes) for the life of the source.
  explicit FdLineSource(int fd) : fd_(fd) {}
  bool Next(std::string_view& line) override;
  bool failed() const override { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
  bool at_end_ = false;
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  std::size_t begin_ = 0;  // first byte not handed out
  std::size_t end_ = 0;    // end of the bytes read
  std::string long_line_;  // a line longer than the buffer
};

class MemoryLineSource : public LineSource {
 public:
  // `text` must outlive the source.
  explicit MemoryLineSource(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) override;

 private:
  std::string_view text_;
};

}  // namespace velmar::cli
