// output.cpp: send and end_job (see output.h).
#include "services/report/output.h"

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/printer/printer.h"
#include "services/data/status.h"
#include "services/report/device_box.h"

namespace report {
namespace {

constexpr const char* kDevice = "Printer ";
uint64_t g_given_up = 0;

// What to do after a failure with errno `err`: true to try again.
bool ask_retry(int err, bool& ok) {
  switch (device_fault(kDevice, err)) {
    case Answer::kRetry:
      return true;
    case Answer::kIgnore:
      ++g_given_up;
      ok = true;
      return false;
    case Answer::kFail:
      ++g_given_up;
      data::post_error(err);
      ok = false;
      return false;
    case Answer::kAbort:
      break;
  }
  abort_program(kDevice, err);
}

// The loop of send and send_block: `write(done)` is one try of the
// printer. After Ignore or Fail on bytes an earlier send handed over (a
// printer that writes in the background), only those are given up: the
// printer goes on with the bytes behind them, these included, and what it
// says of these decides the result (the error code keeps the errno of a
// Fail). Returns true with `taken` when the printer took the bytes.
template <typename Write>
bool send_with(Write write, bool& taken) {
  platform::Printer& p = platform::printer();
  size_t done = 0;
  taken = false;
  for (;;) {
    int err = write(p, done);
    if (err == 0) {
      taken = true;
      return true;
    }
    const bool earlier = p.failed_earlier();
    bool ok = true;
    if (ask_retry(err, ok)) continue;
    if (!earlier) return ok;
    p.drop_failed();
  }
}

}  // namespace

uint64_t given_up_count() { return g_given_up; }

bool send(std::string_view bytes) {
  std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size());
  bool taken;
  return send_with([&](platform::Printer& p, size_t& done) { return p.write(span, done); },
                   taken);
}

bool send_block(std::vector<uint8_t>& buf, size_t n, size_t total) {
  bool taken;
  bool ok = send_with(
      [&](platform::Printer& p, size_t& done) { return p.write_block(buf, n, total, done); },
      taken);
  if (!taken && total > n) std::memmove(buf.data(), buf.data() + n, total - n);
  return ok;
}

bool end_job() {
  platform::Printer& p = platform::printer();
  bool result = true;
  for (;;) {
    int err = p.finish();
    if (err == 0) return result;
    const bool earlier = p.failed_earlier();
    bool ok = true;
    if (ask_retry(err, ok)) continue;
    result = result && ok;
    if (earlier) {
      p.drop_failed();  // the job's other bytes still go out before it ends
      continue;
    }
    p.abandon();
    return result;
  }
}

}  // namespace report
