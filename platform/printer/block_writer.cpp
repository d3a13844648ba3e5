// block_writer.cpp: the writer thread of a printer file (see block_writer.h).
//
// The caller fills a slot outside the lock: the slot it fills is never one
// the thread may be writing (it is the one kLag behind, already written, or
// the thread has nothing to do). The thread writes outside the lock too,
// and reports each slot's outcome under it.
#include "platform/printer/block_writer.h"

#include <cstring>

namespace platform {

BlockWriter::BlockWriter(int fd, WriteFn write)
    : fd_(fd), write_(std::move(write)), thread_([this] { run(); }) {}

BlockWriter::~BlockWriter() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
}

bool BlockWriter::wait_free(std::unique_lock<std::mutex>& lk) {
  const uint64_t n = put_;
  done_.wait(lk, [&] { return written_ + kLag > n || error_ != 0; });
  if (written_ + kLag <= n) {  // slot n - kLag or one before it failed
    failed_ = true;
    return false;
  }
  return true;
}

void BlockWriter::hand_over(std::unique_lock<std::mutex>& lk) {
  lk.lock();
  ++put_;
  const bool wake = put_ - written_ == kBatch;
  lk.unlock();
  if (wake) work_.notify_one();
}

int BlockWriter::put(std::span<const uint8_t> bytes) {
  std::unique_lock lk(mu_);
  if (failed_ || !wait_free(lk)) return error_;
  Slot& s = slot(put_);  // the thread leaves it alone until put_ moves on
  lk.unlock();
  s.bytes.assign(bytes.begin(), bytes.end());
  s.size = bytes.size();
  s.done = 0;
  hand_over(lk);
  return 0;
}

int BlockWriter::put_block(std::vector<uint8_t>& buf, size_t n, size_t total) {
  std::unique_lock lk(mu_);
  if (failed_ || !wait_free(lk)) return error_;
  Slot& s = slot(put_);  // the thread leaves it alone until put_ moves on
  lk.unlock();
  std::swap(s.bytes, buf);
  s.size = n;
  s.done = 0;
  if (buf.size() < s.bytes.size()) buf.resize(s.bytes.size());
  if (total > n) std::memcpy(buf.data(), s.bytes.data() + n, total - n);
  hand_over(lk);
  return 0;
}

int BlockWriter::drain() {
  std::unique_lock lk(mu_);
  if (failed_) return error_;
  urgent_ = true;
  work_.notify_one();
  done_.wait(lk, [&] { return written_ == put_ || error_ != 0; });
  if (error_ == 0) return 0;
  failed_ = true;
  return error_;
}

bool BlockWriter::failed() {
  std::lock_guard lk(mu_);
  return failed_;
}

// Done once the failed slot is written, even if the next one has failed
// meanwhile: that failure is reported where its own turn comes.
int BlockWriter::retry() {
  std::unique_lock lk(mu_);
  if (!failed_) return 0;
  const uint64_t n = written_;
  error_ = 0;
  urgent_ = true;
  work_.notify_one();
  done_.wait(lk, [&] { return written_ > n || error_ != 0; });
  if (written_ > n) {
    failed_ = false;
    return 0;
  }
  return error_;
}

void BlockWriter::drop() {
  {
    std::lock_guard lk(mu_);
    if (!failed_) return;
    slot(written_).done = 0;
    ++written_;
    error_ = 0;
    failed_ = false;
  }
  work_.notify_one();
}

void BlockWriter::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    work_.wait(lk, [&] {
      return stop_ || (error_ == 0 && written_ < put_ && (urgent_ || put_ - written_ >= kBatch));
    });
    if (stop_) return;
    // Awake: everything put goes out, until there is none or a slot fails.
    while (!stop_ && error_ == 0 && written_ < put_) {
      Slot& s = slot(written_);
      size_t done = s.done;
      lk.unlock();
      const int err = write_(fd_, std::span<const uint8_t>(s.bytes.data(), s.size), done);
      lk.lock();
      if (err != 0) {
        s.done = done;
        error_ = err;
      } else {
        s.done = 0;
        ++written_;
      }
      done_.notify_one();
    }
    if (written_ == put_) urgent_ = false;
  }
}

}  // namespace platform
