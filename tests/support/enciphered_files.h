// Fixtures for tests that read enciphered reference files: a scratch directory that cleans
// up after itself, and a writer that enciphers plain text the way the reference files are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmar/build_settings.h"

namespace velmar::testing {

// A fresh, uniquely named directory under the system's temporary directory. It and
// everything in it are removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() with a trailing '/', ready for file names to be appended as a folder text.
  std::string Prefix() const;

 private:
  std::filesystem::path path_;
};

// Writes `plain` enciphered with `key` to `path`, overwriting it. A text whose length is not
// a multiple of 8 is first completed with line feeds, as the maintainer tool does: the file
// then deciphers exactly, and the filler only adds empty records (one empty field each),
// which every table's loader stops at. Pass a text of a multiple of 8 bytes to control the
// end of the file exactly. Fails the current test (ADD_FAILURE) if the file cannot be written.
void WriteEncipheredFile(const std::filesystem::path& path, std::string_view plain,
                         std::string_view key = velmar::build::kReferenceKey);

}  // namespace velmar::testing
