// tty.h: raw mode on /dev/tty and the restore every exit path runs.
// Internal to platform/terminal; the public face is terminal.h.
//
// One terminal per process: the saved settings live in static storage so
// that signal handlers can put them back. restore() uses only write(),
// fcntl() and tcsetattr(), so it is safe in a signal handler. Handlers:
// - every signal whose default action ends the process (SIGINT, SIGTERM,
//   SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
//   SIGPROF, SIGSTKFLT, SIGIO, SIGPWR, the real-time signals, and the crash
//   signals SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS): restore, then the default
//   action (the signal is raised again). Signals ignored at start stay
//   ignored, except that the crash signals are always caught.
// - SIGTSTP (unless ignored at start): restore, stop; when continued, a
//   'c' on the wake pipe.
// - SIGCONT: a 'c' on the wake pipe (the main loop re-enters raw mode and
//   repaints). SIGWINCH: a 'w' on the wake pipe.
#pragma once

#include <string>

namespace terminal::tty {

// Saves the settings of `fd`, installs the handlers and enters raw mode.
// false (and *error set) when the settings cannot be read or changed.
bool enter(int fd, std::string* error);

// Raw mode and keyboard modes again, after a stop (idempotent).
void reenter();

// Puts the terminal back as it was; later calls do nothing until reenter().
void restore();

// Raw mode is on: not restored (or re-entered since).
bool active();

// The read end of the wake pipe ('w' resize, 'c' continued).
int wake_fd();

// Ctrl-Z: suspends the process group as the terminal's own Ctrl-Z would;
// nothing when SIGTSTP was ignored at start (no job control to resume us).
void suspend();

}  // namespace terminal::tty
