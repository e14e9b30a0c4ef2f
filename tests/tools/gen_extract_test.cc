// gen-extract's --out: the file appears only when complete. Ended half-way, the old file stays
// and nothing else is left beside it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interrupted_run.h"
#include "support/enciphered_files.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path Tool() {
  const char* binary_dir = std::getenv("VELMAR_BINARY_DIR");
  return fs::path(binary_dir != nullptr ? binary_dir : VELMAR_BINARY_DIR) / "gen-extract";
}

// Runs gen-extract with `args`, its streams closed to /dev/null; returns its process id.
pid_t Start(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::string tool = Tool().string();
    std::vector<char*> argv = {tool.data()};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Finish(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(GenExtractTest, OutputAppearsOnlyWhenComplete) {
  ASSERT_TRUE(fs::exists(Tool())) << Tool() << " has not been built";
  testing::TempDir dir;
  const fs::path out = dir.path() / "extract.csv";
  std::ofstream(out) << "old\n";

  // Far more rows than it writes before the signal.
  const pid_t pid = Start({"--method", "APC", "--rows", "1000000000", "--out", out.string()});
  EXPECT_TRUE(testing::AwaitOpenFileIn(pid, dir.path(), {out}));
  kill(pid, testing::HasUnnamedFiles(dir.path()) ? SIGKILL : SIGTERM);
  Finish(pid);
  EXPECT_EQ(ReadFile(out), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  EXPECT_EQ(Finish(Start({"--method", "NAC", "--rows", "2", "--out", out.string()})), 0);
  EXPECT_EQ(ReadFile(out).rfind("ATTENDKEY,", 0), 0u);
}

}  // namespace
}  // namespace velmar
