// remove_on_signal.cpp: see remove_on_signal.h.
#include "platform/files/remove_on_signal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// Deletes one registered file when a listed signal arrives, then lets the signal take its default
// effect. The path sits in a fixed buffer, so the handler needs no allocation. g_set tells the
// handler whether that buffer may be used.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                            SIGUSR2, SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGABRT};

char g_path[PATH_MAX];
volatile sig_atomic_t g_set = 0;

void on_signal(int sig) {
  if (g_set) unlink(g_path);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, with the default action, once the handler returns
}

void install_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kSignals) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    // Asks for the current disposition first, since installing on_signal would override an ignored
    // signal.
    if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) continue;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

void remove_on_signal(const std::string& path) {
  g_set = 0;  // no handler reads the path while it changes
  // Equality is refused too, as the buffer must also hold the terminating zero.
  if (path.empty() || path.size() >= sizeof g_path) return;
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  install_once();
  // Set last, once path and handlers are both in place.
  g_set = 1;
}

}  // namespace platform
