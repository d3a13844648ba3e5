// key_runs.cpp: a key's entries sorted in bounded memory (key_build.h).
//
// Items gather in one buffer. A full buffer is sorted and appended to the
// run file as one run; at the end the runs are merged through a heap of
// their current items, each run read in its share of the merge buffer. A
// key whose items all fit is sorted in its buffer and never touches a file.
// The run file is created anew on the first run, so one left behind by a
// BUILD that stopped on the way is replaced (or removed by remove()).
#include <algorithm>
#include <cstring>

#include "services/data/keys/key_build.h"

namespace data {
namespace {

constexpr size_t kDefaultBuffer = size_t(16) << 20;
constexpr size_t kIoBytes = size_t(1) << 20;  // per run write, at most per read

size_t g_buffer = kDefaultBuffer;

uint64_t prefix(const uint8_t* e, size_t es) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | (i < es ? e[i] : 0);
  return v;
}

}  // namespace

size_t set_build_buffer(size_t bytes) {
  size_t old = g_buffer;
  g_buffer = bytes ? bytes : kDefaultBuffer;
  return old;
}

size_t build_buffer() { return g_buffer; }

KeyRuns::KeyRuns(platform::files::Env* env, std::string run_path, int esize,
                 int isize, size_t capacity, std::string data_file)
    : env_(env), path_(std::move(run_path)), data_file_(std::move(data_file)),
      esize_(esize), isize_(isize),
      capacity_(std::max<size_t>(capacity, 1)) {
  buf_.resize(capacity_ * isize_);
}

KeyRuns::~KeyRuns() {
  if (fd_ >= 0) env_->close(fd_);
}

// Orders the buffer's items by their first 8 bytes as one integer,
// comparing the rest of the entry only between equal prefixes.
void KeyRuns::sort_buffer() {
  const uint8_t* base = buf_.data();
  const size_t es = esize_, is = isize_;
  order_.resize(used_);
  for (size_t i = 0; i < used_; ++i)
    order_[i] = Order{prefix(base + i * is, es), uint32_t(i)};
  std::sort(order_.begin(), order_.end(), [&](const Order& a, const Order& b) {
    if (a.head != b.head) return a.head < b.head;
    return es > 8 && std::memcmp(base + size_t(a.at) * is + 8,
                                 base + size_t(b.at) * is + 8, es - 8) < 0;
  });
}

void KeyRuns::spill() {
  if (used_ == 0) return;
  if (!write_err_ && fd_ < 0) {
    write_err_ = env_->open(path_, platform::files::Mode::kCreate, &fd_);
    if (!write_err_) write_err_ = env_->copy_mode(fd_, data_file_);
  }
  if (!write_err_) {
    sort_buffer();
    const size_t per = std::max<size_t>(kIoBytes / isize_, 1);
    out_.resize(per * isize_);
    for (size_t from = 0; from < used_ && !write_err_; from += per) {
      size_t n = std::min(per, used_ - from);
      for (size_t i = 0; i < n; ++i)
        std::memcpy(out_.data() + i * isize_,
                    buf_.data() + size_t(order_[from + i].at) * isize_,
                    isize_);
      write_err_ = env_->pwrite(fd_, out_.data(), n * isize_, size_);
      size_ += n * isize_;
    }
  }
  ends_.push_back(size_);
  used_ = 0;
}

void KeyRuns::end_scan() {
  spill();
  std::vector<uint8_t>().swap(buf_);
  std::vector<Order>().swap(order_);
  std::vector<uint8_t>().swap(out_);
}

void KeyRuns::finish(size_t merge) {
  taken_ = 0;
  last_ = -1;
  if (ends_.empty()) {
    sort_buffer();
    return;
  }
  if (write_err_) return;
  size_t share = std::min(merge / ends_.size(), kIoBytes);
  size_t per = std::max<size_t>(share / isize_, 1);
  runs_.resize(ends_.size());
  uint64_t at = 0;
  for (size_t r = 0; r < runs_.size(); ++r) {
    runs_[r].at = at;
    runs_[r].end = ends_[r];
    at = ends_[r];
    runs_[r].buf.resize(per * isize_);
    if (refill(runs_[r])) heap_.push_back(int(r));
  }
  auto later = [this](int a, int b) {
    return std::memcmp(head(a), head(b), esize_) > 0;
  };
  std::make_heap(heap_.begin(), heap_.end(), later);
}

// Reads the next part of run r into its buffer; false when the run is used
// up or the read failed.
bool KeyRuns::refill(Run& r) {
  r.pos = r.len = 0;
  if (read_err_ || r.at >= r.end) return false;
  size_t want = size_t(std::min<uint64_t>(r.buf.size(), r.end - r.at));
  size_t got = 0;
  read_err_ = env_->pread(fd_, r.buf.data(), want, r.at, &got);
  if (!read_err_ && got != want) read_err_ = EIO;  // the run file cut short
  if (read_err_) return false;
  r.at += want;
  r.len = want / isize_;
  return true;
}

int KeyRuns::next(const uint8_t** item) {
  if (runs_.empty()) {
    if (taken_ >= order_.size()) return EIO;
    *item = buf_.data() + size_t(order_[taken_++].at) * isize_;
    return 0;
  }
  auto later = [this](int a, int b) {
    return std::memcmp(head(a), head(b), esize_) > 0;
  };
  if (last_ >= 0) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Run& r = runs_[last_];
    if (++r.pos < r.len || refill(r))
      std::push_heap(heap_.begin(), heap_.end(), later);
    else
      heap_.pop_back();
    last_ = -1;
  }
  if (read_err_) return read_err_;
  if (heap_.empty()) return read_err_ = EIO;
  last_ = heap_.front();
  *item = head(last_);
  return 0;
}

void KeyRuns::remove() {
  std::vector<uint8_t>().swap(buf_);
  std::vector<Order>().swap(order_);
  std::vector<uint8_t>().swap(out_);
  runs_.clear();
  heap_.clear();
  if (fd_ >= 0) {
    env_->close(fd_);
    fd_ = -1;
    env_->unlink(path_);
  } else if (env_->exists(path_)) {
    env_->unlink(path_);
  }
}

}  // namespace data
