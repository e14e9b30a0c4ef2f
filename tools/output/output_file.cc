#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "output/signal_cleanup.h"

namespace velmar::tools {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's symlinks

std::string Errno() { return std::strerror(errno); }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "a/b/c" -> "a/b/", "c" -> "".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `path` names a descriptor through /proc (/proc/PID/fd/N, /proc/PID/task/TID/fd/N,
// which /dev/fd/N and /proc/self/fd/N resolve to): sets `fd` to N and `own` to whether PID
// is this process.
bool IsDescriptorPath(const std::string& path, int& fd, bool& own) {
  const std::string name = NameOf(path);
  if (!AllDigits(name) || name.size() > 9) return false;
  std::string folder = FolderOf(path);
  if (folder.empty()) folder = ".";
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string canonical = real;
  std::free(real);
  // /proc/PID/fd or /proc/PID/task/TID/fd
  if (canonical.rfind("/proc/", 0) != 0 || canonical.size() < 9 ||
      canonical.compare(canonical.size() - 3, 3, "/fd") != 0) {
    return false;
  }
  const std::string middle = canonical.substr(6, canonical.size() - 9);
  const auto slash = middle.find('/');
  const std::string pid = middle.substr(0, slash);
  if (!AllDigits(pid)) return false;
  if (slash != std::string::npos) {
    const std::string rest = middle.substr(slash + 1);
    if (rest.rfind("task/", 0) != 0 || !AllDigits(rest.substr(5))) return false;
  }
  fd = std::atoi(name.c_str());
  own = std::atoll(pid.c_str()) == static_cast<long long>(getpid());
  return true;
}

// A name for a temporary file of the output `name`, within the limit of a file name.
std::string TemporaryName(const std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp = "." + name.substr(0, NAME_MAX - 16) + ".velmar-";
  for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof(kLetters) - 1)];
  return temp;
}

// Gives the unnamed file `fd` the name `name` in the folder `dir_fd`. Through /proc, which
// needs no privilege, else with AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
bool Link(int fd, int dir_fd, const std::string& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  const int proc_errno = errno;
  if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = proc_errno;
  return false;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

bool OutputFile::Fail(std::string& error, const std::string& what) {
  error = "cannot write the output " + path_ + ": " + what;
  return false;
}

bool OutputFile::Open(const std::string& path, std::string& error, const OutputOptions& options) {
  if (path.empty() || path == "-") {
    kind_ = Kind::kStandardOutput;
    stream_ = stdout;
    return true;
  }
  path_ = path;
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    int fd = -1;
    bool own = false;
    if (IsDescriptorPath(current, fd, own)) {
      if (own) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return Fail(error, Errno());
        return OpenDirect(copy, error);
      }
      // Another process's descriptor: the kernel follows the link to whatever it is.
      const int opened = open(current.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (opened < 0) return Fail(error, Errno());
      return OpenDirect(opened, error);
    }
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return OpenInFolder(current, nullptr, options, error);
      return Fail(error, Errno());
    }
    if (S_ISLNK(status.st_mode)) {
      std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
      const ssize_t length = readlink(current.c_str(), target.data(), target.size());
      if (length < 0) return Fail(error, Errno());
      if (static_cast<std::size_t>(length) >= target.size()) return Fail(error, "a link changed while being read");
      const std::string link(target.data(), static_cast<std::size_t>(length));
      current = !link.empty() && link.front() == '/' ? link : FolderOf(current) + link;
      continue;
    }
    if (S_ISDIR(status.st_mode)) return Fail(error, "it is a directory");
    if (S_ISREG(status.st_mode)) return OpenInFolder(current, &status, options, error);
    // A device, a FIFO (which waits here for a reader), a socket (refused by open).
    const int opened = open(current.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return Fail(error, Errno());
    struct stat now {};
    if (fstat(opened, &now) != 0 || S_ISREG(now.st_mode)) {
      close(opened);
      return Fail(error, "it changed while being opened");
    }
    return OpenDirect(opened, error);
  }
  errno = ELOOP;
  return Fail(error, Errno());
}

bool OutputFile::OpenDirect(int fd, std::string& error) {
  kind_ = Kind::kDirect;
  return OpenStream(fd, error);
}

bool OutputFile::OpenStream(int fd, std::string& error) {
  stream_ = fdopen(fd, "w");
  if (stream_ == nullptr) {
    const std::string reason = Errno();
    close(fd);
    return Fail(error, reason);
  }
  buffer_.resize(1 << 16);
  setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

template <typename Make>
bool OutputFile::UnderTemporaryName(Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name_ = TemporaryName(name_);
    cleanup_ = RemoveOnSignal(dir_fd_, temp_name_.c_str());
    if (make()) return true;
    const int saved = errno;
    ForgetOnSignal(cleanup_);
    cleanup_ = -1;
    temp_name_.clear();
    errno = saved;
    if (errno != EEXIST) break;
  }
  return false;
}

bool OutputFile::OpenInFolder(const std::string& target, const struct stat* existing, const OutputOptions& options,
                              std::string& error) {
  const std::string folder = FolderOf(target);
  folder_ = folder.empty() ? std::string("the current directory") : folder;
  name_ = NameOf(target);
  dir_fd_ = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return Fail(error, "cannot create a file in " + folder_ + ": " + Errno());
  if (existing != nullptr) {
    replaces_ = true;
    final_mode_ = existing->st_mode & 0777;
    set_mode_ = true;
    owner_ = existing->st_uid;
    group_ = existing->st_gid;
  }

  // Without /proc the unnamed file could only be named with a privilege: a named one then.
  if (options.unnamed && access("/proc/self/fd", X_OK) == 0) {
    // A new file is created with its final mode, so that the folder's default ACL applies.
    fd_ = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, replaces_ ? 0600 : options.mode);
    if (fd_ >= 0) {
      kind_ = Kind::kUnnamed;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Fail(error, "cannot create a file in " + folder_ + ": " + Errno());
    }
  }
  if (fd_ < 0) {
    if (!replaces_) {
      final_mode_ = options.mode & ~CurrentUmask();
      set_mode_ = true;
    }
    UnderTemporaryName([this] {
      fd_ = openat(dir_fd_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      return fd_ >= 0;
    });
    if (fd_ < 0) return Fail(error, "cannot create a file in " + folder_ + ": " + Errno());
    kind_ = Kind::kNamedTemporary;
  }
  const int stream_fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (stream_fd < 0) return Fail(error, Errno());
  return OpenStream(stream_fd, error);
}

bool OutputFile::Finish(std::string& error) {
  if (finished_) return true;
  if (kind_ == Kind::kStandardOutput) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error = "cannot write to standard output: " + Errno();
      return false;
    }
    finished_ = true;
    return true;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  int saved = errno;
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && fd_ >= 0 && fsync(fd_) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    errno = saved;
    Fail(error, Errno());
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!Finish(error)) return false;
  if (kind_ == Kind::kStandardOutput || kind_ == Kind::kDirect) {
    committed_ = true;
    return true;
  }
  // The old file's owner and group where this process may give them; its mode either way.
  if (replaces_ && (owner_ != geteuid() || group_ != getegid())) {
    [[maybe_unused]] const int ignored = fchown(fd_, owner_, group_);
  }
  if (set_mode_ && fchmod(fd_, final_mode_) != 0) {
    Fail(error, Errno());
    Discard();
    return false;
  }
  if (kind_ == Kind::kUnnamed && !NameUnnamed(error)) {
    Discard();
    return false;
  }
  if (!temp_name_.empty() && renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    Fail(error, Errno());
    Discard();
    return false;
  }
  ForgetOnSignal(cleanup_);
  cleanup_ = -1;
  temp_name_.clear();
  // The new name is on disk once its folder is.
  if (const int folder = openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    fsync(folder);
    close(folder);
  }
  close(fd_);
  fd_ = -1;
  close(dir_fd_);
  dir_fd_ = -1;
  committed_ = true;
  return true;
}

bool OutputFile::NameUnnamed(std::string& error) {
  // A name not taken yet gets the file at once; an existing file is replaced through a
  // temporary name, as a link cannot replace a name. A signal between the two removes the
  // temporary name.
  if (!replaces_ && Link(fd_, dir_fd_, name_)) return true;
  if (!replaces_ && errno != EEXIST) return Fail(error, Errno());
  if (UnderTemporaryName([this] { return Link(fd_, dir_fd_, temp_name_); })) return true;
  return Fail(error, Errno());
}

void OutputFile::Discard() {
  if (stream_ != nullptr && kind_ != Kind::kStandardOutput) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_name_.empty()) {
    unlinkat(dir_fd_, temp_name_.c_str(), 0);
    temp_name_.clear();
  }
  ForgetOnSignal(cleanup_);
  cleanup_ = -1;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
}

bool WriteWholeFile(const std::string& path, std::string_view text, std::string& error,
                    const OutputOptions& options) {
  OutputFile out;
  if (!out.Open(path, error, options)) return false;
  std::fwrite(text.data(), 1, text.size(), out.stream());  // a failed write shows in Commit
  return out.Commit(error);
}

}  // namespace velmar::tools
