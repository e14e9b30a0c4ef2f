// The lines of an input, each with its line break ("\n"; the last line may have none), read
// from a file descriptor in large blocks or taken from memory. A line read from a file is
// held to a limit: it is handed out cut as soon as it reaches it, and its rest is skipped up
// to the next line feed, never kept, so an input without line feeds (/dev/zero) is read in
// constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::cli {

// The longest line (its line break included) and CSV record velmar reads, unless
// --max-line-bytes says otherwise; and the most it may say.
inline constexpr std::size_t kDefaultMaxLineBytes = std::size_t{64} << 20;
inline constexpr std::size_t kLargestMaxLineBytes = std::size_t{1} << 30;

// What an error line or row says of a line or record over the limit: "longer than N bytes,
// the limit of --max-line-bytes".
std::string OverTheLineLimit(std::size_t max_line_bytes);

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line; valid until the next call. False at the end of the input or on a read
  // error (failed() then tells).
  virtual bool Next(std::string_view& line) = 0;
  virtual bool failed() const { return false; }
  // Whether the line Next() gave last was longer than the limit: it then holds the first
  // max_line_bytes() bytes of the line only; the rest (its line feed included) is skipped
  // by the next call.
  bool cut() const { return cut_; }
  // Bytes read so far, skipped ones included.
  std::uint64_t bytes_read() const { return bytes_read_; }

 protected:
  std::uint64_t bytes_read_ = 0;
  bool cut_ = false;
};

class FdLineSource : public LineSource {
 public:
  // Reads `fd`, which the caller keeps open (and closes) for the life of the source.
  // REQUIRES: max_line_bytes > 0.
  FdLineSource(int fd, std::size_t max_line_bytes) : fd_(fd), max_line_bytes_(max_line_bytes) {}
  bool Next(std::string_view& line) override;
  bool failed() const override { return failed_; }
  std::size_t max_line_bytes() const { return max_line_bytes_; }

 private:
  // Appends to long_line_ what the limit leaves room for; sets cut_ when that is not all.
  void Keep(const char* data, std::size_t size);

  int fd_;
  std::size_t max_line_bytes_;
  bool failed_ = false;
  bool at_end_ = false;
  bool skipping_ = false;  // the rest of a cut line is still to be skipped
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  std::size_t begin_ = 0;  // first byte not handed out
  std::size_t end_ = 0;    // end of the bytes read
  std::string long_line_;  // a line that does not lie whole in the buffer
};

// Lines of text that the caller already held to a limit: no limit of its own.
class MemoryLineSource : public LineSource {
 public:
  // `text` must outlive the source.
  explicit MemoryLineSource(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) override;

 private:
  std::string_view text_;
};

}  // namespace velmar::cli
