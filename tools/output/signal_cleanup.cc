#include "output/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace velmar::tools {
namespace {

// A handler may only read memory that needs no allocation: fixed slots, each published by
// `armed` once its folder and name are in place.
struct Slot {
  volatile std::sig_atomic_t armed = 0;
  int dir_fd = -1;
  char name[NAME_MAX + 1] = {};
};
Slot g_slots[16];
int g_armed_count = 0;

// Every signal whose default action ends the process and that a program can catch.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGBUS,    SIGFPE,
                                  SIGSEGV, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS};
bool g_installed[std::size(kEndingSignals)] = {};

extern "C" void RemoveAndEnd(int signal) {
  const int saved_errno = errno;
  for (Slot& slot : g_slots) {
    if (slot.armed != 0) unlinkat(slot.dir_fd, slot.name, 0);
  }
  // The action was reset to the default on entry (SA_RESETHAND); the signal, blocked while
  // the handler runs, ends the process once it returns.
  raise(signal);
  errno = saved_errno;
}

void Install() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current {};
    if (sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    g_installed[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void Uninstall() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (!g_installed[i]) continue;
    g_installed[i] = false;
    struct sigaction current {};
    if (sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler != RemoveAndEnd) continue;
    std::signal(kEndingSignals[i], SIG_DFL);
  }
}

}  // namespace

int RemoveOnSignal(int dir_fd, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof(Slot::name)) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
    Slot& slot = g_slots[i];
    if (slot.armed != 0) continue;
    slot.dir_fd = dir_fd;
    std::memcpy(slot.name, name, length + 1);
    std::atomic_signal_fence(std::memory_order_release);
    slot.armed = 1;
    if (g_armed_count++ == 0) Install();
    return i;
  }
  return -1;
}

void ForgetOnSignal(int registration) {
  if (registration < 0 || registration >= static_cast<int>(std::size(g_slots))) return;
  Slot& slot = g_slots[registration];
  if (slot.armed == 0) return;
  slot.armed = 0;
  std::atomic_signal_fence(std::memory_order_release);
  if (--g_armed_count == 0) Uninstall();
}

}  // namespace velmar::tools
