// key_build.h: the pieces of BUILD below the data file scan.
//
// BUILD hands each key's entries to a KeyRuns: entry (key value and record
// number) and, for a key with record copies, the record right after it. A
// KeyRuns sorts what fits in its buffer; when more comes, each full buffer
// goes as a sorted run to a temporary file beside the key file, and the
// runs are merged at the end. write_key_stream takes the sorted items one
// at a time and writes the packed tree (key_build.cpp), so no step holds
// more than its buffers, whatever the number of records. KeyRuns is in
// key_runs.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/env.h"
#include "services/data/keys/key_file.h"

namespace data {

// Sorted leaf items, one at a time: entry, then the record copy if any.
class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // Points *item at the next item, valid until the next call; 0 or an
  // errno. Called exactly as many times as there are items.
  virtual int next(const uint8_t** item) = 0;
};

// Writes a whole key file of `count` items from `items` as a packed tree,
// like write_key_file. Returns 0 or an errno (of the key file or of the
// source: the source knows which).
int write_key_stream(platform::files::Env* env, const std::string& path,
                     const KeyDecl& k, int number, size_t count,
                     ItemSource& items, int record_length,
                     const KeyHeader& base, const std::string& data_file,
                     bool flush);

// The bytes BUILD gives the sort buffers of all keys together during the
// scan, and the merge buffers of one key after it. Tests lower it to force
// many runs; 0 puts back the default. Returns the former setting.
size_t set_build_buffer(size_t bytes);
size_t build_buffer();

// The entries of one key on their way into sorted order.
class KeyRuns final : public ItemSource {
 public:
  // Runs go to run_path when more than `capacity` items come; the run
  // file takes the mode of data_file (it holds what the records hold).
  KeyRuns(platform::files::Env* env, std::string run_path, int esize,
          int isize, size_t capacity, std::string data_file);
  ~KeyRuns() override;
  KeyRuns(const KeyRuns&) = delete;
  KeyRuns& operator=(const KeyRuns&) = delete;

  // Room for the next item (isize bytes); add() keeps it.
  uint8_t* slot() {
    if (used_ == capacity_) spill();
    return buf_.data() + used_ * isize_;
  }
  void add() {
    ++used_;
    ++count_;
  }
  size_t count() const { return count_; }

  // After the last add: whether runs were written, and the items still in
  // the buffer added as the last run, its memory freed. Call it for every
  // key before the first finish(), so that no key's buffer outlives the scan
  // when any key has runs to merge.
  bool spilled() const { return !ends_.empty(); }
  void end_scan();
  // Readies next(): the buffer sorted in memory, or the runs merged with
  // `merge` bytes for read buffers.
  void finish(size_t merge);
  int next(const uint8_t** item) override;

  // The first errno of writing runs (the run file's open included) or of
  // reading them back; reads stop at the first.
  int write_error() const { return write_err_; }
  int read_error() const { return read_err_; }
  const std::string& run_path() const { return path_; }

  // Frees the buffers, closes the run file and removes it, also one left
  // by an earlier BUILD that stopped on the way. Best effort.
  void remove();

 private:
  struct Run {
    uint64_t at, end;  // unread bytes of the run in the file
    std::vector<uint8_t> buf;
    size_t pos = 0, len = 0;  // unread items in buf: [pos, len)
  };
  void sort_buffer();
  void spill();
  bool refill(Run& r);
  const uint8_t* head(int r) const {
    return runs_[r].buf.data() + runs_[r].pos * isize_;
  }

  platform::files::Env* env_;
  std::string path_, data_file_;
  int esize_, isize_;
  size_t capacity_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0, count_ = 0;
  struct Order {
    uint64_t head;
    uint32_t at;
  };
  std::vector<Order> order_;
  std::vector<uint8_t> out_;  // a run's bytes on the way to the file
  int fd_ = -1;
  uint64_t size_ = 0;           // bytes of runs written
  std::vector<uint64_t> ends_;  // where each run ends in the file
  int write_err_ = 0, read_err_ = 0;
  // Merge state: in memory (no runs), the next index into order_; else a
  // heap of the run indices by their current item.
  size_t taken_ = 0;
  std::vector<Run> runs_;
  std::vector<int> heap_;
  int last_ = -1;  // the run whose item next() handed out last
};

}  // namespace data
