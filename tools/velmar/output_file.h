// Where `velmar group` writes its responses: standard output, or a file that appears only
// when the run is complete. The lines go to a temporary file in the output's directory,
// which Commit() renames over the output; until then an existing output is left as it was.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velmar::cli {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless Commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens standard output for an empty `path` or "-", else creates the temporary file
  // beside `path`. False with `error` set when that cannot be done. While the temporary file
  // exists, SIGINT, SIGTERM, SIGHUP and SIGXFSZ remove it before the process ends.
  // REQUIRES: called once.
  bool Open(const std::string& path, std::string& error);

  // The stream to write the lines to. REQUIRES: Open() returned true.
  std::FILE* stream() const { return stream_; }

  // Flushes and, for a file, syncs it, gives it the permissions a new file gets (0666 less
  // the umask) and renames it over the output. False with `error` set on any failed write,
  // in which case the temporary file is removed and the output is untouched.
  bool Commit(std::string& error);

 private:
  void Discard();

  std::string path_;
  std::string temp_path_;
  std::FILE* stream_ = nullptr;
  bool is_stdout_ = false;
  std::vector<char> buffer_;  // the stream's buffer; outlives it
};

}  // namespace velmar::cli
