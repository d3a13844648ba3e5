// cli_sink.h: where a command's output goes, gathered in a buffer and
// written a chunk at a time: a named file through OutputFile (a temporary
// file renamed over it once complete), a device or FIFO written directly,
// or the standard output. Every fault is said on io.err.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/cli.h"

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
  bool open() {
    if (!stream_name_.empty()) {
      stream_ = std::fopen(stream_name_.c_str(), "w");
      if (!stream_) return check(errno, stream_name_);
      io_.out = stream_;
      return true;
    }
    if (!out_) return true;
    return check(out_->create(), out_->temp_path());
  }
  std::string& buffer() { return buf_; }
  // The stream written directly (the standard output, a device or a FIFO);
  // nullptr for a named file. Meaningful once open.
  std::FILE* stream() const { return out_ ? nullptr : io_.out; }
  bool maybe_flush() { return buf_.size() < kChunk || flush(); }
  bool flush() {
    if (buf_.empty()) return true;
    bool ok = out_ ? check(out_->write(buf_), out_->temp_path())
                   : std::fwrite(buf_.data(), 1, buf_.size(), io_.out) == buf_.size();
    buf_.clear();
    if (!ok && !out_)
      std::fprintf(io_.err, "geospan: cannot write %s\n", shown(out_name()).c_str());
    return ok;
  }
  bool finish() {
    if (!flush()) return false;
    if (!out_) {
      bool ok = std::fflush(io_.out) == 0;
      int e = errno;
      if (stream_) {
        ok = std::fclose(stream_) == 0 && ok;
        if (!ok && e == 0) e = errno;
        stream_ = nullptr;
      }
      if (ok) return true;
      std::fprintf(io_.err, "geospan: cannot write %s: %s\n", shown(out_name()).c_str(),
                   std::strerror(e));
      return false;
    }
    return check(out_->commit(), name_);
  }

 private:
  bool check(int e, const std::string& path) {
    if (e == 0) return true;
    std::fprintf(io_.err, "geospan: cannot write %s: %s\n", shown(path).c_str(),
                 std::strerror(e));
    return false;
  }

  const char* out_name() const {
    return stream_name_.empty() ? "the standard output" : stream_name_.c_str();
  }

  Streams io_;
  std::string stream_name_;   // a device or FIFO written directly
  std::FILE* stream_ = nullptr;
  std::unique_ptr<OutputFile> out_;
  std::string name_;
  std::string buf_;
};

}  // namespace cli
