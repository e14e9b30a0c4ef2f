// The input a velmar command reads: a named file, or standard input for "" and "-".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmar::cli {

// "" and "-" name standard input (or output).
bool IsStandardStream(const std::string& path);
// How messages name the input: its path, or "(standard input)".
std::string InputName(const std::string& path);

// Opens `path` for reading (standard input for IsStandardStream). Its size goes to
// `total_bytes` when it is a regular file, else 0. -1 with `error` set ("cannot read the
// input PATH: ...", a folder included) when it cannot be read.
int OpenInput(const std::string& path, std::uint64_t& total_bytes, std::string& error);

// Closes a descriptor OpenInput gave when it goes out of scope; the standard streams stay open.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser();
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// The cores online, at least 1.
std::size_t CoreCount();

}  // namespace velmar::cli
