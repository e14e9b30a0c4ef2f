/*
 * Gives the caller a stream that is either standard output or a temporary file put in place by a
 * rename. Open creates the temporary file and arms the signal handler, Commit syncs and renames
 * it, and Discard closes and deletes it after a failure or from the destructor. The temporary path
 * is held twice, in the object for ordinary removal and in a process-wide buffer for the handler,
 * so the handler knows one file at a time.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace velmar::cli {
namespace {

// The temporary file the signal handler removes: a fixed buffer, as a handler may only
// read memory that needs no allocation.
char g_temp_path[4096];
volatile std::sig_atomic_t g_temp_armed = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

extern "C" void RemoveTempAndDie(int signal) {
  // Afterwards the default action is restored and the signal raised again, so the process still
  // ends by that signal and its parent can see which.
  if (g_temp_armed != 0) unlink(g_temp_path);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void Arm(const std::string& path) {
  if (path.size() >= sizeof(g_temp_path)) return;
  std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
  // Set after the copy, so a handler that sees the flag finds a complete path.
  g_temp_armed = 1;
  for (int signal : kCleanupSignals) std::signal(signal, RemoveTempAndDie);
}

void Disarm() {
  g_temp_armed = 0;
  for (int signal : kCleanupSignals) std::signal(signal, SIG_DFL);
}

std::string Errno() { return std::strerror(errno); }

}  // namespace

OutputFile::~OutputFile() {
  // Discard would close stdout, which the rest of the process may still use.
  if (!is_stdout_) Discard();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  if (path.empty() || path == "-") {
    is_stdout_ = true;
    stream_ = stdout;
    return true;
  }
  path_ = path;
  struct stat existing;
  // Checked up front, as the rename would otherwise fail only after the whole run.
  if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    error = "cannot write the output " + path + ": it is a directory";
    return false;
  }
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The same directory keeps the rename within one file system. For out/a.csv the pattern is
  // out/.a.csv.velmar-XXXXXX, and mkstemp replaces the X's in place.
  std::string pattern = dir + "." + base + ".velmar-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot write the output " + path + ": cannot create a file in " +
            (dir.empty() ? std::string("the current directory") : dir) + ": " + Errno();
    return false;
  }
  temp_path_ = pattern;
  Arm(temp_path_);
  stream_ = fdopen(fd, "w");
  if (stream_ == nullptr) {
    // The text is built before close and Discard, which may change errno. Discard cannot close
    // `fd` itself, as stream_ is null.
    error = "cannot write the output " + path + ": " + Errno();
    close(fd);
    Discard();
    return false;
  }
  buffer_.resize(1 << 16);
  setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (is_stdout_) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error = "cannot write to standard output: " + Errno();
      return false;
    }
    return true;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // Synced before the rename, so the output's name does not come to stand for data that has yet to
  // reach the disk.
  if (ok) ok = fsync(fileno(stream_)) == 0;
  if (ok) {
    // The umask can be read only by setting it, hence the second call to restore it. mkstemp
    // creates the file as 0600; a umask of 022 makes it 0644.
    const mode_t mask = umask(0);
    umask(mask);
    ok = fchmod(fileno(stream_), 0666 & ~mask) == 0;
  }
  if (!ok) {
    error = "cannot write the output " + path_ + ": " + Errno();
    Discard();
    return false;
  }
  std::fclose(stream_);
  stream_ = nullptr;
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    error = "cannot write the output " + path_ + ": " + Errno();
    Discard();
    return false;
  }
  // With the path empty, the destructor's Discard has nothing left to unlink.
  temp_path_.clear();
  Disarm();
  return true;
}

void OutputFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
    Disarm();
  }
}

}  // namespace velmar::cli
