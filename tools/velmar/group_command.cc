#include "group_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "line_request.h"
#include "output_file.h"
#include "progress_bar.h"
#include "run_summary.h"

namespace velmar::cli {
namespace {

bool IsStandardStream(const std::string& path) { return path.empty() || path == "-"; }

void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// The input's size when it is a regular file, else 0.
std::uint64_t InputSize(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

int RunGroup(host::PluginHost& host, const GroupOptions& options) {
  std::istream* in = &std::cin;
  std::ifstream file;
  std::uint64_t total_bytes = 0;
  if (IsStandardStream(options.input)) {
    total_bytes = InputSize(STDIN_FILENO);
  } else {
    struct stat info;
    if (stat(options.input.c_str(), &info) != 0) {
      Fail("cannot read the input " + options.input + ": " + std::strerror(errno));
      return 1;
    }
    if (S_ISDIR(info.st_mode)) {
      Fail("cannot read the input " + options.input + ": it is a directory");
      return 1;
    }
    file.open(options.input, std::ios::binary);
    if (!file) {
      Fail("cannot read the input " + options.input + ": " + std::strerror(errno));
      return 1;
    }
    if (S_ISREG(info.st_mode)) total_bytes = static_cast<std::uint64_t>(info.st_size);
    in = &file;
  }

  std::string error;
  if (!host.Prepare(options.reference, error)) {
    Fail(error);
    return 1;
  }

  OutputFile output;
  if (!output.Open(options.output, error)) {
    Fail(error);
    return 1;
  }

  RunSummary summary;
  // The bar would break up responses written to the same terminal.
  const bool to_terminal = IsStandardStream(options.output) && isatty(STDOUT_FILENO) == 1;
  ProgressBar progress(stderr, !options.quiet && !to_terminal && isatty(STDERR_FILENO) == 1, total_bytes);
  std::FILE* out = output.stream();
  std::string line;
  std::string response;
  std::uint64_t number = 0;
  std::uint64_t bytes_done = 0;
  while (std::getline(*in, line)) {
    ++number;
    bytes_done += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a UTF-8 byte order mark
    LineRequest request = ReadLine(line, options.method);
    if (request.ok && !host.Process(request.request.c_str(), response)) {
      request = LineRequest{false, {}, "no response from the library", {}};
    }
    if (request.ok) {
      summary.AddResponse(response);
    } else {
      response = ErrorLine(number, request);
      summary.AddRejected(request.reason);
    }
    response.push_back('\n');
    if (std::fwrite(response.data(), 1, response.size(), out) != response.size()) break;
    progress.Advance(number, bytes_done);
  }
  progress.Finish();

  if (in->bad()) {
    Fail("cannot read the input " + (IsStandardStream(options.input) ? "(standard input)" : options.input) +
         ": read error after line " + std::to_string(number));
    return 1;
  }
  if (!output.Commit(error)) {
    Fail(error);
    return 1;
  }
  if (!options.quiet) summary.Write(std::cerr);
  return 0;
}

}  // namespace velmar::cli
