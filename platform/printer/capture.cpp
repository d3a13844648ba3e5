// capture.cpp: the test printer (see capture.h).
#include "platform/printer/capture.h"

namespace platform {

int CapturePrinter::write(std::span<const uint8_t> bytes, size_t& done) {
  ++write_calls_;
  // Skipped calls are used up first: with n = 2 and skip = 1, the first call succeeds, the next
  // two fail and the fourth succeeds.
  if (skip_writes_ > 0) {
    --skip_writes_;
  } else if (fail_writes_ > 0) {
    --fail_writes_;
    ++failed_writes_;
    return write_err_;
  }
  // Only the bytes after done are kept, so a resumed write adds nothing twice.
  size_t n = bytes.size() - done;
  bytes_.append(reinterpret_cast<const char*>(bytes.data()) + done, n);
  write_sizes_.push_back(n);
  if (!raw_) cooked_ += static_cast<long>(n);
  done = bytes.size();
  return 0;
}

int CapturePrinter::finish() {
  if (fail_finishes_ > 0) {
    --fail_finishes_;
    return finish_err_;
  }
  ++jobs_;
  return 0;
}

void CapturePrinter::set_raw(bool on) {
  if (on != raw_) ++raw_switches_;
  raw_ = on;
}

}  // namespace platform
