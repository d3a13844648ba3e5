// block_writer.h: a thread that writes a printer file's blocks, so that the
// system's copy of one block into its file cache runs beside the making of
// the next.
//
// put() copies the bytes of one write into a slot of a small ring and hands
// the slot to the thread, which writes the slots in the order put; put_block()
// hands over the caller's buffer itself and gives it a written slot's buffer
// back in exchange, so that a caller filling large blocks copies nothing. The
// outcome of slot n is taken by put() number n + kLag, or by drain(): that
// put first waits until slot n is written or has failed (so the ring holds
// at most kLag slots not yet written, and a slow disk holds the caller
// back), and a failure is never reported sooner or later than that, however
// the thread's timing falls. Once a slot fails the thread writes nothing
// more until the caller has decided: retry() writes the rest of the failed
// slot again (from its first byte not taken), drop() gives that rest up and
// lets the slots after it go on. Nothing is lost or reordered otherwise.
// The thread sleeps until kBatch slots wait (or drain() or retry() waits on
// it) and then writes all there are, so that the caller seldom pays for
// waking it.
//
// Invariants (all under mu_): slots are written in order; written_ <=
// put_ <= written_ + kLag; when error_ != 0 the thread waits, and slot
// written_ is the one that failed, its first `done` bytes taken; failed_ is
// true from the report of a failure until retry() succeeds or drop().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace platform {

class BlockWriter {
 public:
  // How one slot is written: bytes[done..] to fd, advancing `done`; 0 or an
  // errno (printer_io::write_all, unless a test puts a failing one in).
  using WriteFn = std::function<int(int fd, std::span<const uint8_t> bytes, size_t& done)>;

  static constexpr int kLag = 16;
  // A wake-up costs the caller a system call (and, on a virtual machine, an
  // interrupt to the thread's core): one per 8 slots of 64 KiB.
  static constexpr uint64_t kBatch = 8;

  BlockWriter(int fd, WriteFn write);
  // Stops the thread after the write under way; slots not written are lost.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes a copy of `bytes`: 0, or the errno of an earlier slot that failed
  // (then nothing is taken and failed() is true).
  int put(std::span<const uint8_t> bytes);
  // Takes the first n bytes of `buf` as one slot, buffer and all, as put()
  // takes a copy: 0 or an earlier slot's errno (then nothing is taken and
  // buf is as it was). Taken, buf is a buffer of at least its old size
  // holding bytes [n, total) of the old one at its start.
  int put_block(std::vector<uint8_t>& buf, size_t n, size_t total);
  // Waits until every slot is written: 0, or the errno of a failed one.
  int drain();
  // A failure has been reported and not yet retried or dropped.
  bool failed();
  // Writes the rest of the failed slot again and waits for it: 0, or the
  // errno of its new failure.
  int retry();
  // Gives up the rest of the failed slot; the slots after it go on.
  void drop();

 private:
  struct Slot {
    std::vector<uint8_t> bytes;
    size_t size = 0;  // bytes of it to write
    size_t done = 0;
  };
  void run();
  // Waits for slot put_ to be free: false (and failed_ set) when a slot
  // before it failed.
  bool wait_free(std::unique_lock<std::mutex>& lk);
  void hand_over(std::unique_lock<std::mutex>& lk);  // slot put_ is filled
  Slot& slot(uint64_t n) { return slots_[n % kLag]; }

  const int fd_;
  const WriteFn write_;
  std::mutex mu_;
  std::condition_variable work_;  // the thread waits on it
  std::condition_variable done_;  // the caller waits on it
  Slot slots_[kLag];
  uint64_t put_ = 0, written_ = 0;
  int error_ = 0;
  bool failed_ = false;
  bool urgent_ = false;  // drain() or retry() waits: write without batching
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace platform
