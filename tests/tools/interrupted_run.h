// Helpers for the tests that end a program half-way through writing its output: a FIFO input
// the test keeps open, so that the program waits on it with its output open, and a wait for
// the moment the program has opened a file in a given folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace velmar::testing {

// Creates a FIFO at `path`. False when it cannot be made.
inline bool MakeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

// Whether the file system of `dir` has files without a name (O_TMPFILE). Where it has not,
// outputs are written to a named temporary file, which only a signal that can be caught
// removes.
inline bool HasUnnamedFiles(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Opens the FIFO at `path` for writing once a reader has it open; -1 after `seconds`.
inline int OpenFifoWriter(const std::filesystem::path& path, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);  // blocking from here on
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Whether process `pid` holds a file descriptor on a file of at least `min_size` bytes in
// `dir`, other than those of `known` (named or not: an unnamed file shows as
// "dir/#inode (deleted)").
inline bool HoldsFileIn(pid_t pid, const std::filesystem::path& dir, const std::vector<std::filesystem::path>& known,
                        std::uintmax_t min_size = 0) {
  const std::string prefix = std::filesystem::canonical(dir).string() + "/";
  std::vector<std::string> skip;
  for (const auto& path : known) skip.push_back(std::filesystem::weakly_canonical(path).string());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_error).string();
    if (link_error || target.rfind(prefix, 0) != 0) continue;
    if (std::find(skip.begin(), skip.end(), target) != skip.end()) continue;
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(entry.path(), size_error);  // through the link
    if (!size_error && size >= min_size) return true;
  }
  return false;
}

// True once HoldsFileIn(pid, dir, known); false after `seconds`.
inline bool AwaitOpenFileIn(pid_t pid, const std::filesystem::path& dir,
                            const std::vector<std::filesystem::path>& known, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HoldsFileIn(pid, dir, known)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The signals that end a program half-way in the tests: the ones a user or a supervisor
// sends, the ones of a crash, and, where the file system of `dir` has unnamed files, the one
// no program can catch.
inline std::vector<int> EndingSignals(const std::filesystem::path& dir) {
  std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
  if (HasUnnamedFiles(dir)) signals.insert(signals.begin(), SIGKILL);
  return signals;
}

// Whether this process handles `signal` itself: a sanitizer handles SIGSEGV, SIGBUS and
// SIGFPE, reporting and exiting where the signal would have ended the process. The programs
// under test are built as the tests are, so they do the same.
inline bool HandledInProcess(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 &&
         ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL);
}

// Whether a program that ended with `status` (its exit status, or 128 + the signal that
// ended it) ended as `signal` ends it.
inline bool EndedBy(int status, int signal) {
  return HandledInProcess(signal) ? status != 0 : status == 128 + signal;
}

}  // namespace velmar::testing
