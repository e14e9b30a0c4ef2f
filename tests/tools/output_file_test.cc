// The writer of named outputs, on both of its ways of writing a file: the unnamed file named
// once complete, and the named temporary file of file systems without unnamed files. What
// is not a regular file, and the programs that use the writer, are tested through the
// programs themselves.
#include "output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interrupted_run.h"
#include "support/enciphered_files.h"

namespace velmar::tools {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Mode(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Runs `body` in a child process and returns how it ended: its exit status, or 128 + the
// signal that ended it. The child writes no core file.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each test runs on both ways of writing a file: true, the unnamed file; false, the named
// temporary file.
class OutputFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    options_.unnamed = GetParam();
    if (options_.unnamed && !testing::HasUnnamedFiles(dir_.path())) {
      GTEST_SKIP() << "the file system of " << dir_.path() << " has no unnamed files";
    }
  }

  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  testing::TempDir dir_;
  OutputOptions options_;
};

// The output changes only at Commit; a replaced file keeps its mode, a new one gets the
// options' mode less the umask; nothing else is left in the folder.
TEST_P(OutputFileTest, ReplacesTheOutputOnlyWhenCommitted) {
  WriteFile(Path("out"), "old\n");
  ASSERT_EQ(chmod(Path("out").c_str(), 0640), 0);
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(Path("out").string(), error, options_)) << error;
    std::fputs("new\n", out.stream());
    ASSERT_TRUE(out.Finish(error)) << error;
    EXPECT_EQ(ReadFile(Path("out")), "old\n");
    ASSERT_TRUE(out.Commit(error)) << error;
  }
  EXPECT_EQ(ReadFile(Path("out")), "new\n");
  EXPECT_EQ(Mode(Path("out")), 0640u);

  // Abandoned: the old output stays.
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(Path("out").string(), error, options_)) << error;
    std::fputs("abandoned\n", out.stream());
  }
  EXPECT_EQ(ReadFile(Path("out")), "new\n");

  const mode_t mask = umask(022);
  OutputOptions secret = options_;
  secret.mode = 0600;
  std::string error;
  EXPECT_TRUE(WriteWholeFile(Path("plain").string(), "plain\n", error, options_)) << error;
  EXPECT_TRUE(WriteWholeFile(Path("secret").string(), "secret\n", error, secret)) << error;
  umask(mask);
  EXPECT_EQ(ReadFile(Path("plain")), "plain\n");
  EXPECT_EQ(Mode(Path("plain")), 0644u);
  EXPECT_EQ(Mode(Path("secret")), 0600u);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"out", "plain", "secret"}));
}

// A write cut short, here by the file size limit with SIGXFSZ ignored as a full disk would
// cut it, fails with its reason and leaves the old output.
TEST_P(OutputFileTest, FailedWriteLeavesTheOldOutput) {
  WriteFile(Path("out"), "old\n");
  const std::string path = Path("out").string();
  const OutputOptions options = options_;
  const int status = InChild([&] {
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    OutputFile out;
    std::string error;
    if (!out.Open(path, error, options)) return 10;
    const std::string block(1 << 16, 'x');
    std::fwrite(block.data(), 1, block.size(), out.stream());
    if (out.Commit(error)) return 11;
    return error == "cannot write the output " + path + ": File too large" ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Path("out")), "old\n");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"out"});
}

// Whatever signal ends the process while it writes, the old output stays and no other name
// is left: the unnamed file vanishes with the process, the named one is removed by the
// handler. That handler never sees SIGKILL, nor a signal the process handles itself (a
// sanitizer's), so those are left out there.
TEST_P(OutputFileTest, SignalLeavesTheOldOutputAndNoOtherName) {
  const std::string path = Path("out").string();
  const OutputOptions options = options_;
  std::vector<int> signals = testing::EndingSignals(dir_.path());
  if (!options_.unnamed) {
    std::erase_if(signals, [](int signal) { return signal == SIGKILL || testing::HandledInProcess(signal); });
  }
  for (const int signal : signals) {
    WriteFile(Path("out"), "old\n");
    const int status = InChild([&] {
      OutputFile out;
      std::string error;
      if (!out.Open(path, error, options)) return 10;
      std::fputs("new\n", out.stream());
      if (!out.Finish(error)) return 11;
      raise(signal);
      return 12;
    });
    EXPECT_TRUE(testing::EndedBy(status, signal)) << strsignal(signal) << ": " << status;
    EXPECT_EQ(ReadFile(Path("out")), "old\n") << strsignal(signal);
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"out"}) << strsignal(signal);
  }
}

// The handler is there only while a named temporary file is: once the output is committed,
// a signal the process ignored before is ignored again, and one it left to the default ends
// it as before.
TEST_P(OutputFileTest, LeavesSignalDispositionsAsTheyWere) {
  const std::string path = Path("out").string();
  const OutputOptions options = options_;
  const int status = InChild([&] {
    std::signal(SIGHUP, SIG_IGN);
    OutputFile out;
    std::string error;
    if (!out.Open(path, error, options) || !out.Commit(error)) return 10;
    raise(SIGHUP);
    raise(SIGUSR1);
    return 11;
  });
  EXPECT_EQ(status, 128 + SIGUSR1);
}

// Where the process may (as root), a replaced file keeps its owner and group.
TEST_P(OutputFileTest, ReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  WriteFile(Path("out"), "old\n");
  ASSERT_EQ(chown(Path("out").c_str(), 65534, 65534), 0) << std::strerror(errno);
  std::string error;
  ASSERT_TRUE(WriteWholeFile(Path("out").string(), "new\n", error, options_)) << error;
  struct stat status {};
  ASSERT_EQ(stat(Path("out").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(ReadFile(Path("out")), "new\n");
}

// What cannot be an output is refused with the reason, and nothing is created.
TEST_P(OutputFileTest, RefusesWhatCannotBeAnOutput) {
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  fs::create_directory(Path("folder"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {Path("folder").string(), "it is a directory"},
      {Path("loop-a").string(), "Too many levels of symbolic links"},
      {Path("none/out").string(), "cannot create a file in " + Path("none/").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Open(c.path, error, options_)) << c.path;
    EXPECT_EQ(error, "cannot write the output " + c.path + ": " + c.reason);
  }
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"folder", "loop-a", "loop-b"}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, OutputFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "NamedTemporary";
                         });

}  // namespace
}  // namespace velmar::tools
