/*
 * Reads this process's memory figures from /proc and has measurements made in a re-executed copy
 * of the program. RunChild sends the child's standard output through a pipe and parses three
 * numbers from its start, so the child must call PrintChildMeasurement before printing anything
 * else there and must exit with 0.
 */
#include "support/fresh_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmar::bench {
namespace {

std::int64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      // A line such as "VmRSS:   1234 kB" gives 1234: stoll skips the blanks after the colon and
      // stops before the unit.
      return std::stoll(line.substr(length + 1));
    }
  }
  return 0;
}

}  // namespace

std::int64_t ResidentKiB() { return StatusKiB("VmRSS"); }
std::int64_t PeakResidentKiB() { return StatusKiB("VmHWM"); }

ChildMeasurement RunChild(const std::vector<std::string>& args) {
  ChildMeasurement result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(self, argv.data());
    // Reached only when execv fails; _exit leaves the stdio buffers copied from the parent
    // unflushed.
    _exit(127);
  }
  // While the parent held its own write end, read would never report the end of the output.
  close(pipe_fds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after reading to the end, since a child blocked on a full pipe could not exit.
  waitpid(pid, &status, 0);
  std::istringstream in(output);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      (in >> result.seconds >> result.rss_before_kib >> result.peak_kib)) {
    result.ok = true;
  }
  return result;
}

void PrintChildMeasurement(double seconds, std::int64_t rss_before_kib) {
  std::printf("%.9f %lld %lld\n", seconds, static_cast<long long>(rss_before_kib),
              static_cast<long long>(PeakResidentKiB()));
  std::fflush(stdout);
}

}  // namespace velmar::bench
