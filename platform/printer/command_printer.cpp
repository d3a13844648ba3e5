// command_printer.cpp: a printer that is a command fed on its standard input
// (see printer.h).
//
// The command is started when the job's first byte is written, with
// posix_spawnp (no shell; the PATH is searched), standard input a pipe from
// us, its output /dev/null and its error output a memory file, so nothing it
// says lands on the screen; what it said there is the fault_detail() of a
// run that failed. A command that cannot be started gives the errno of the
// attempt (ENOENT for a missing one, whose detail says it is not installed). One that dies before it has read
// everything gives EPIPE, one that exits with a non-zero status or on a
// signal gives EIO at finish(). The job's bytes are kept until the command
// has exited with 0, so a retry starts it afresh and replays the job. A job
// abandoned while the command runs (the program aborted) is stopped with
// SIGTERM rather than handed over half done.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/printer/backends.h"
#include "platform/printer/fdio.h"

extern char** environ;

namespace platform {

namespace {

constexpr size_t kDetailMax = 4096;  // of the error output kept

}  // namespace

CommandPrinter::~CommandPrinter() {
  abandon();
  if (err_fd_ >= 0) ::close(err_fd_);
}

// Reads what the command wrote to its error output, then empties the file
// for the next run.
void CommandPrinter::keep_error_output() {
  if (err_fd_ < 0) return;
  char buf[kDetailMax];
  ssize_t n = pread(err_fd_, buf, sizeof buf, 0);
  if (n > 0) detail_.assign(buf, size_t(n));
  if (ftruncate(err_fd_, 0) != 0) detail_.clear();
}

std::string CommandPrinter::name() const {
  std::string s = "|";
  for (size_t i = 0; i < argv_.size(); ++i) s += (i ? " " : "") + argv_[i];
  return s;
}

int CommandPrinter::start() {
  if (argv_.empty()) return EINVAL;
  detail_.clear();
  if (err_fd_ < 0) err_fd_ = memfd_create("geospan-printer-stderr", MFD_CLOEXEC);
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd_ >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd_, 2);
  else posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (err != 0) {
    ::close(in[1]);
    if (err == ENOENT)
      detail_ = argv_[0] + " is not installed (no such command on the PATH)";
    return err;
  }
  fd_ = in[1];
  pid_ = pid;
  if (job_.empty()) return 0;
  size_t done = 0;
  auto* p = reinterpret_cast<const uint8_t*>(job_.data());
  err = printer_io::write_all(fd_, {p, job_.size()}, done);
  if (err != 0) reap();
  return err;
}

int CommandPrinter::reap() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ < 0) return 0;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  if (r < 0) return errno;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  keep_error_output();
  if (ok) detail_.clear();
  return ok ? 0 : EIO;
}

int CommandPrinter::write(std::span<const uint8_t> bytes, size_t& done) {
  if (done >= bytes.size()) return 0;
  if (fd_ < 0) {
    if (int err = start()) return err;
  }
  size_t from = done;
  int err = printer_io::write_all(fd_, bytes, done);
  job_.append(reinterpret_cast<const char*>(bytes.data()) + from, done - from);
  if (err != 0) reap();
  return err;
}

int CommandPrinter::finish() {
  if (fd_ < 0 && job_.empty()) return 0;
  if (fd_ < 0) {
    if (int err = start()) return err;
  }
  int err = reap();
  if (err == 0) job_.clear();
  return err;
}

// A command still running is stopped first: closing its input alone would
// make a spooler print the part of the job it has.
void CommandPrinter::abandon() {
  if (pid_ >= 0) kill(pid_, SIGTERM);
  reap();
  job_.clear();
}

}  // namespace platform
