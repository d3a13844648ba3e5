// fault_env.h: an Env wrapper that fails chosen operations and logs the rest.
//
// Wrapped around the POSIX or the in-memory Env, it counts the calls of each
// kind and makes the Nth one (from the arming) fail with a chosen errno; a
// failing write may first write a prefix of its bytes (a torn write). Once
// "dead" (sticky), every later write, flush, truncate and rename fails too,
// which is how a test stands in for a process that stopped at that point.
// Every call is logged with its path, so a test can check, for instance, that
// the data file was flushed after its last write before an operation returned.
#pragma once

#include <string>
#include <vector>

#include "platform/files/env.h"

namespace platform::files {

enum class Op : uint8_t {
  kOpen, kClose, kRead, kWrite, kSync, kTruncate, kSize, kLock, kRename,
  kUnlink, kSyncDir, kExists,
};

struct LoggedCall {
  Op op;
  std::string path;
  uint64_t offset = 0;
  size_t length = 0;
  int result = 0;
};

class FaultEnv final : public ForwardingEnv {
 public:
  explicit FaultEnv(Env* base) : ForwardingEnv(base) {}

  // The nth call (1 = the next) of `op` fails with `err`. A failing write
  // first writes `keep` bytes of its data when keep > 0. Sticky: every later
  // changing call fails with `err` as well.
  void fail(Op op, int nth, int err, size_t keep = 0, bool sticky = false);
  // The nth changing call of any kind (write, sync, truncate, rename,
  // unlink) fails as above; writes are cut to `keep` bytes.
  void fail_change(int nth, int err, size_t keep = 0, bool sticky = true);
  void clear_faults();
  bool fault_hit() const { return hit_; }

  const std::vector<LoggedCall>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  int changes() const { return changes_; }  // changing calls so far

  int open(const std::string& path, Mode mode, int* handle) override;
  int close(int handle) override;
  int pread(int handle, void* buf, size_t n, uint64_t offset,
            size_t* got) override;
  // One read of the spans' total, as pread would be.
  int preadv(int handle, const Span* spans, int count, uint64_t offset,
             size_t* got) override;
  int pwrite(int handle, const void* buf, size_t n, uint64_t offset) override;
  int sync(int handle) override;
  int truncate(int handle, uint64_t size) override;
  int size(int handle, uint64_t* size) override;
  int lock(int handle) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int sync_dir(const std::string& path) override;
  bool exists(const std::string& path) override;

 private:
  // Decides whether this call fails; returns the errno, 0 to go on.
  int check(Op op, bool changing);
  int note(Op op, const std::string& path, int result, uint64_t offset = 0,
           size_t length = 0);
  std::string path_of(int handle) const;

  std::vector<LoggedCall> log_;
  std::vector<std::pair<int, std::string>> paths_;
  Op op_ = Op::kOpen;
  bool any_change_ = false;
  int countdown_ = 0;  // 0: no fault armed
  int err_ = 0;
  size_t keep_ = 0;
  bool sticky_ = false;
  bool dead_ = false;
  bool hit_ = false;
  int changes_ = 0;
};

}  // namespace platform::files
