// cli_sink.h: where a command's output goes, gathered in a buffer and
// written a chunk at a time: a named file through OutputFile (a temporary
// file renamed over it once complete), a device or FIFO written directly,
// or the standard output. Each step returns what failed.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/cli_status.h"

namespace cli {

inline constexpr size_t kChunk = 1 << 20;  // bytes gathered before a write

class Sink {
 public:
  Sink(const std::string* file, Streams io) : io_(io) {
    if (file && is_stream_path(*file)) stream_name_ = *file;
    else if (file) out_ = std::make_unique<OutputFile>(*file), name_ = *file;
    buf_.reserve(kChunk + 4096);
  }
  ~Sink() {
    if (stream_) std::fclose(stream_);
  }
  Status open() {
    if (!stream_name_.empty()) {
      stream_ = std::fopen(stream_name_.c_str(), "w");
      if (!stream_) return check(errno, stream_name_);
      io_.out = stream_;
      return {};
    }
    if (!out_) return {};
    if (int e = out_->create()) return Status::Error(out_->create_failure(e));
    return {};
  }
  std::string& buffer() { return buf_; }
  // The stream written directly (the standard output, a device or a FIFO);
  // nullptr for a named file. Meaningful once open.
  std::FILE* stream() const { return out_ ? nullptr : io_.out; }
  Status maybe_flush() { return buf_.size() < kChunk ? Status() : flush(); }
  Status flush() {
    if (buf_.empty()) return {};
    Status s;
    errno = 0;
    if (out_) s = check(out_->write(buf_), out_->temp_path());
    else if (std::fwrite(buf_.data(), 1, buf_.size(), io_.out) != buf_.size())
      s = check(errno ? errno : EIO, out_name());
    buf_.clear();
    return s;
  }
  Status finish() {
    if (Status s = flush(); !s.ok()) return s;
    if (out_) return check(out_->commit(), name_);
    bool ok = std::fflush(io_.out) == 0;
    int e = errno;
    if (stream_) {
      ok = std::fclose(stream_) == 0 && ok;
      if (!ok && e == 0) e = errno;
      stream_ = nullptr;
    }
    return ok ? Status() : check(e, out_name());
  }

 private:
  static Status check(int e, const std::string& path) {
    if (e == 0) return {};
    return Status::Error("cannot write " + shown(path) + ": " + std::strerror(e));
  }

  std::string out_name() const {
    return stream_name_.empty() ? "the standard output" : stream_name_;
  }

  Streams io_;
  std::string stream_name_;   // a device or FIFO written directly
  std::FILE* stream_ = nullptr;
  std::unique_ptr<OutputFile> out_;
  std::string name_;
  std::string buf_;
};

}  // namespace cli
