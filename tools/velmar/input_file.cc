/*
 * Opens what a command reads and reports its size where one is known. OpenInput gives back a
 * descriptor, which an FdCloser can then hold until the end of its scope.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::cli {

bool IsStandardStream(const std::string& path) { return path.empty() || path == "-"; }

std::string InputName(const std::string& path) {
  return IsStandardStream(path) ? std::string("(standard input)") : path;
}

int OpenInput(const std::string& path, std::uint64_t& total_bytes, std::string& error) {
  struct stat info;
  total_bytes = 0;
  if (IsStandardStream(path)) {
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) total_bytes = static_cast<std::uint64_t>(info.st_size);
    return STDIN_FILENO;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // When open fails, fstat is skipped, so errno still tells why; the message is built before
  // close, which could overwrite errno.
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = "cannot read the input " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "cannot read the input " + path + ": it is a directory";
    close(fd);
    return -1;
  }
  if (S_ISREG(info.st_mode)) total_bytes = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

FdCloser::~FdCloser() {
  // Leaves descriptors 0 to 2 open and also passes over the -1 of a failed OpenInput.
  if (fd_ > STDERR_FILENO) close(fd_);
}

std::size_t CoreCount() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<std::size_t>(cores) : 1;
}

}  // namespace velmar::cli
