// capture.h: a printer that keeps what it is sent, for tests.
//
// Every byte taken is appended to bytes(); a byte taken while the printer was
// not in raw mode is counted in cooked_bytes(), so a test can check that the
// whole report went out raw. fail_writes(n, err, skip) lets `skip` write()
// calls through and makes the n after them fail with `err` before taking
// anything; fail_finishes(n, err) does the same for finish(). Finished jobs
// are counted, and the size of every write that took bytes is kept.
// set_block_size() makes it a printer that takes large blocks, as a file is.
#pragma once

#include <string>
#include <vector>

#include "platform/printer/printer.h"

namespace platform {

class CapturePrinter : public Printer {
 public:
  int write(std::span<const uint8_t> bytes, size_t& done) override;
  int finish() override;
  void abandon() override { ++abandoned_; }
  void set_raw(bool on) override;
  bool raw() const override { return raw_; }
  size_t block_size() const override { return block_; }
  // As a file that holds bytes() and nothing before them.
  size_t block_phase() const override { return block_ ? bytes_.size() % block_ : 0; }

  void set_block_size(size_t n) { block_ = n; }
  void fail_writes(int n, int err, int skip = 0) {
    fail_writes_ = n;
    write_err_ = err;
    skip_writes_ = skip;
  }
  void fail_finishes(int n, int err) { fail_finishes_ = n; finish_err_ = err; }

  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
  long cooked_bytes() const { return cooked_; }
  int write_calls() const { return write_calls_; }
  const std::vector<size_t>& write_sizes() const { return write_sizes_; }
  int failed_writes() const { return failed_writes_; }
  int jobs() const { return jobs_; }
  int abandoned() const { return abandoned_; }
  int raw_switches() const { return raw_switches_; }

 private:
  std::string bytes_;
  std::vector<size_t> write_sizes_;
  size_t block_ = 0;
  bool raw_ = false;
  long cooked_ = 0;
  int fail_writes_ = 0, write_err_ = 0, skip_writes_ = 0;
  int fail_finishes_ = 0, finish_err_ = 0;
  int write_calls_ = 0, failed_writes_ = 0;
  int jobs_ = 0, abandoned_ = 0, raw_switches_ = 0;
};

}  // namespace platform
