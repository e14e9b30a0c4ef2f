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
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace velmar::testing {

// Creates a FIFO at `path`. False when it cannot be made.
inline bool MakeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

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

// True once process `pid` holds a file descriptor on a file in `dir` other than those of
// `known` (named or not: an unnamed file shows as "dir/#inode (deleted)"); false after
// `seconds`.
inline bool AwaitOpenFileIn(pid_t pid, const std::filesystem::path& dir,
                            const std::vector<std::filesystem::path>& known, int seconds = 20) {
  const std::string prefix = std::filesystem::canonical(dir).string() + "/";
  std::vector<std::string> skip;
  for (const auto& path : known) skip.push_back(std::filesystem::weakly_canonical(path).string());
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      std::error_code link_error;
      const std::string target = std::filesystem::read_symlink(entry.path(), link_error).string();
      if (link_error || target.rfind(prefix, 0) != 0) continue;
      if (std::find(skip.begin(), skip.end(), target) == skip.end()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The signals that end a program half-way in the tests: the one no program can catch, the
// ones a user or a supervisor sends, and the ones of a crash.
inline const std::vector<int>& EndingSignals() {
  static const std::vector<int> signals = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV,
                                           SIGABRT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
  return signals;
}

}  // namespace velmar::testing
