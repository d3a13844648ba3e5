// command_printer.cpp: a printer that is a command fed on its standard input
// (see printer.h).
//
// The command is started when the job's first byte is written, with
// posix_spawnp (no shell; the PATH is searched), standard input a pipe from
// us, its output /dev/null and its error output a memory file, so nothing it
// says lands on the screen; what it said there is the fault_detail() of a
// run that failed. A command that cannot be started gives the errno of the
// attempt (ENOENT for a missing one, whose detail says it is not installed).
// One that dies before it has read everything gives EPIPE, one that exits
// with a non-zero status or on a signal gives EIO at finish().
//
// The job's bytes are kept until the command has exited with 0, so a retry
// starts it afresh and replays the job. They are kept on disk, not in
// memory, since a report grows with the file: in an unnamed file (O_TMPFILE,
// mode 0600, gone once closed) in $TMPDIR when that is an absolute path,
// else in /var/tmp or, failing that, /tmp. It is made at the job's first
// byte and closed at its end. A job that cannot be kept there (a full disk,
// a missing directory) fails with that errno, as the printer would. A job
// abandoned while the command runs (the program aborted) is stopped with
// SIGTERM rather than handed over half done.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/printer/backends.h"
#include "platform/printer/fdio.h"

extern char** environ;

namespace platform {

namespace {

constexpr size_t kDetailMax = 4096;  // of the error output kept
constexpr size_t kReplayChunk = 64 * 1024;

// The directories the job's file may go in, in order.
std::vector<std::string> spool_dirs() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && tmp[0] == '/') return {tmp};
  return {"/var/tmp", "/tmp"};
}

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
  err = replay();
  if (err != 0) reap();
  return err;
}

// Writes bytes to the job's file after the bytes the command has taken
// (making the file at the job's first byte); they count as the job's once
// the command takes them.
int CommandPrinter::spool(std::span<const uint8_t> bytes) {
  if (job_fd_ < 0) {
    std::string dir;
    int err = 0;
    for (const std::string& d : spool_dirs()) {
      dir = d;
      job_fd_ = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
      if (job_fd_ >= 0) break;
      err = errno;
    }
    if (job_fd_ < 0) {
      detail_ = "the job cannot be kept in " + dir + ": " + std::strerror(err);
      return err;
    }
    job_dir_ = dir;
  }
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = pwrite(job_fd_, bytes.data() + at, bytes.size() - at, off_t(job_size_ + at));
    if (n > 0) {
      at += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : EIO;
    detail_ = "the job cannot be kept in " + job_dir_ + ": " + std::strerror(err);
    return err;
  }
  return 0;
}

// Sends the command the bytes of the job taken so far.
int CommandPrinter::replay() {
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(kReplayChunk, job_size_)));
  for (uint64_t at = 0; at < job_size_;) {
    size_t want = size_t(std::min<uint64_t>(buf.size(), job_size_ - at));
    ssize_t n = pread(job_fd_, buf.data(), want, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    size_t done = 0;
    if (int err = printer_io::write_all(fd_, {buf.data(), size_t(n)}, done)) return err;
    at += uint64_t(n);
  }
  return 0;
}

void CommandPrinter::drop_job() {
  if (job_fd_ >= 0) ::close(job_fd_);
  job_fd_ = -1;
  job_size_ = 0;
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
  if (int err = spool(bytes.subspan(done))) return err;
  if (fd_ < 0) {
    if (int err = start()) return err;
  }
  size_t from = done;
  int err = printer_io::write_all(fd_, bytes, done);
  job_size_ += done - from;
  if (err != 0) reap();
  return err;
}

int CommandPrinter::finish() {
  if (fd_ < 0 && job_size_ == 0) {
    drop_job();
    return 0;
  }
  if (fd_ < 0) {
    if (int err = start()) return err;
  }
  int err = reap();
  if (err == 0) drop_job();
  return err;
}

// A command still running is stopped first: closing its input alone would
// make a spooler print the part of the job it has.
void CommandPrinter::abandon() {
  if (pid_ >= 0) kill(pid_, SIGTERM);
  reap();
  drop_job();
}

}  // namespace platform
