// backends.h: the real printers behind GEOSPAN_PRINTER (see printer.h).
//
// FilePrinter appends to a file or writes to a device; CommandPrinter runs a
// command and feeds its standard input. Both open their target when a job's
// first byte is written and let go of it when the job is finished. Every
// write is done before write() returns, so that its failure is known there
// and a slow printer holds the report to its pace.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/printer/printer.h"

struct termios;

namespace platform {

class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::string path);
  // A regular file the caller has open (fd, which stays the caller's and
  // open): written from its current offset, never opened again by its
  // name, which another program could have made a link to something else.
  FilePrinter(std::string name, int fd);
  ~FilePrinter() override;

  int write(std::span<const uint8_t> bytes, size_t& done) override;
  int finish() override;
  void abandon() override;
  void set_raw(bool on) override;
  bool raw() const override { return raw_; }
  size_t block_size() const override { return block_; }
  size_t block_phase() const override;
  std::string name() const override { return path_; }

  // How bytes reach the file: bytes[done..] to fd, advancing `done`; 0 or
  // an errno.
  using WriteFn = std::function<int(int fd, std::span<const uint8_t> bytes, size_t& done)>;
  // Replaces printer_io::write_all, for a test that makes chosen writes
  // fail.
  void set_write(WriteFn write) { write_ = std::move(write); }

 private:
  int open_target();
  void apply_mode();
  int close_target();

  std::string path_;
  size_t block_ = 0;
  int fd_ = -1;
  bool borrowed_ = false;  // fd_ is the caller's: kept open
  // The file offset of the next byte taken, while open: the file's size at
  // the open (every write appends) and the bytes written since.
  uint64_t at_ = 0;
  WriteFn write_;
  bool raw_ = false;
  std::unique_ptr<termios> saved_;  // the device's modes while raw is on
};

class CommandPrinter : public Printer {
 public:
  explicit CommandPrinter(std::vector<std::string> argv) : argv_(std::move(argv)) {}
  ~CommandPrinter() override;

  int write(std::span<const uint8_t> bytes, size_t& done) override;
  int finish() override;
  void abandon() override;
  void set_raw(bool on) override { raw_ = on; }
  bool raw() const override { return raw_; }
  std::string name() const override;
  std::string fault_detail() const override { return detail_; }

 private:
  int start();
  int reap();  // closes the command's input, waits; 0 if it exited with 0
  void keep_error_output();
  int spool(std::span<const uint8_t> bytes);
  int replay();
  void drop_job();

  std::vector<std::string> argv_;
  int fd_ = -1;    // the command's standard input
  int pid_ = -1;
  bool raw_ = false;
  // Every byte of the job the command has taken so far, for a rerun: an
  // unnamed file (gone once closed), opened at the job's first byte.
  int job_fd_ = -1;
  uint64_t job_size_ = 0;
  std::string job_dir_;  // where that file is, for messages
  int err_fd_ = -1;  // the running command's error output (a memory file)
  std::string detail_;
};

}  // namespace platform
