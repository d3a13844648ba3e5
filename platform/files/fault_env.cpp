// fault_env.cpp: the fault-injecting Env wrapper (see fault_env.h).
#include "platform/files/fault_env.h"

#include <algorithm>

namespace platform::files {

// Replaces the fault armed before; only one is held at a time. dead_ is not reset, so after a
// sticky hit changing calls go on failing until clear_faults.
void FaultEnv::fail(Op op, int nth, int err, size_t keep, bool sticky) {
  op_ = op;
  any_change_ = false;
  countdown_ = nth;
  err_ = err;
  keep_ = keep;
  sticky_ = sticky;
  hit_ = false;
}

void FaultEnv::fail_change(int nth, int err, size_t keep, bool sticky) {
  fail(Op::kWrite, nth, err, keep, sticky);
  // Must follow fail(), which clears the flag. Once it is set, check() ignores the kWrite passed
  // above.
  any_change_ = true;
}

// Leaves the log, the change count and the paths of open handles as they are.
void FaultEnv::clear_faults() {
  countdown_ = 0;
  dead_ = false;
  hit_ = false;
}

// With fail(Op::kWrite, 2, err), the first write takes the countdown from 2 to 1 and passes; the
// second takes it to 0 and gets err. At 0 nothing is armed, so later calls pass unless the fault
// was sticky.
int FaultEnv::check(Op op, bool changing) {
  // Counted before any fault is decided, so failed changing calls are included.
  if (changing) ++changes_;
  // Reads, size queries and locks still work once dead, so a test can look at what was left
  // behind.
  if (dead_ && changing) return err_;
  if (countdown_ == 0) return 0;
  bool counts = any_change_ ? changing : op == op_;
  if (!counts || --countdown_ > 0) return 0;
  hit_ = true;
  if (sticky_) dead_ = true;
  return err_;
}

// Hands the result back so that an operation can log and return in one statement.
int FaultEnv::note(Op op, const std::string& path, int result, uint64_t offset,
                   size_t length) {
  log_.push_back(LoggedCall{op, path, offset, length, result});
  return result;
}

std::string FaultEnv::path_of(int handle) const {
  for (const auto& p : paths_)
    if (p.first == handle) return p.second;
  return std::string();
}

int FaultEnv::open(const std::string& path, Mode mode, int* handle) {
  int e = check(Op::kOpen, mode == Mode::kCreate || mode == Mode::kCreateNew);
  if (!e) e = base()->open(path, mode, handle);
  if (!e) paths_.emplace_back(*handle, path);
  return note(Op::kOpen, path, e);
}

int FaultEnv::close(int handle) {
  // Looked up before the entry is erased, or the log would show an empty path. Closing does not go
  // through check(), so it reaches the wrapped Env even when dead.
  std::string path = path_of(handle);
  paths_.erase(std::remove_if(paths_.begin(), paths_.end(),
                              [&](const auto& p) { return p.first == handle; }),
               paths_.end());
  return note(Op::kClose, path, base()->close(handle));
}

int FaultEnv::pread(int handle, void* buf, size_t n, uint64_t offset,
                    size_t* got) {
  int e = check(Op::kRead, false);
  if (!e) e = base()->pread(handle, buf, n, offset, got);
  return note(Op::kRead, path_of(handle), e, offset, n);
}

int FaultEnv::preadv(int handle, const Span* spans, int count, uint64_t offset,
                     size_t* got) {
  size_t n = 0;
  // The log holds the bytes asked for, not those read. However many spans there are, check()
  // counts one read.
  for (int i = 0; i < count; ++i) n += spans[i].n;
  int e = check(Op::kRead, false);
  if (!e) e = base()->preadv(handle, spans, count, offset, got);
  return note(Op::kRead, path_of(handle), e, offset, n);
}

int FaultEnv::pwrite(int handle, const void* buf, size_t n, uint64_t offset) {
  int e = check(Op::kWrite, true);
  if (e) {
    // With keep 100, a 512-byte write puts its first 100 bytes in the file and still reports the
    // error. A keep of n or more writes everything and fails all the same.
    size_t keep = std::min(keep_, n);
    if (keep && hit_ && keep_) {
      base()->pwrite(handle, buf, keep, offset);
      keep_ = 0;  // only the write that hit the fault is torn
    }
    return note(Op::kWrite, path_of(handle), e, offset, n);
  }
  return note(Op::kWrite, path_of(handle), base()->pwrite(handle, buf, n, offset),
              offset, n);
}

int FaultEnv::sync(int handle) {
  int e = check(Op::kSync, true);
  if (!e) e = base()->sync(handle);
  return note(Op::kSync, path_of(handle), e);
}

int FaultEnv::truncate(int handle, uint64_t size) {
  int e = check(Op::kTruncate, true);
  if (!e) e = base()->truncate(handle, size);
  // The new size is logged in the offset field, with length 0.
  return note(Op::kTruncate, path_of(handle), e, size);
}

int FaultEnv::size(int handle, uint64_t* size) {
  int e = check(Op::kSize, false);
  if (!e) e = base()->size(handle, size);
  return note(Op::kSize, path_of(handle), e);
}

int FaultEnv::lock(int handle) {
  int e = check(Op::kLock, false);
  if (!e) e = base()->lock(handle);
  return note(Op::kLock, path_of(handle), e);
}

int FaultEnv::rename(const std::string& from, const std::string& to) {
  int e = check(Op::kRename, true);
  if (!e) e = base()->rename(from, to);
  // Without this, later calls on a handle opened under a temporary name would be logged under that
  // old name.
  if (!e)
    for (auto& p : paths_)
      if (p.second == from) p.second = to;  // open handles follow the file
  return note(Op::kRename, to, e);
}

int FaultEnv::unlink(const std::string& path) {
  int e = check(Op::kUnlink, true);
  if (!e) e = base()->unlink(path);
  return note(Op::kUnlink, path, e);
}

int FaultEnv::sync_dir(const std::string& path) {
  int e = check(Op::kSyncDir, true);
  if (!e) e = base()->sync_dir(path);
  return note(Op::kSyncDir, path, e);
}

// Returns no errno, so it bypasses check(); the log shows result 0 for a path that exists and 2
// for one that does not.
bool FaultEnv::exists(const std::string& path) {
  bool r = base()->exists(path);
  note(Op::kExists, path, r ? 0 : 2);
  return r;
}

}  // namespace platform::files
