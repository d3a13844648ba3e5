// output.cpp: send and end_job (see output.h).
#include "services/report/output.h"

#include <cstdint>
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

}  // namespace

uint64_t given_up_count() { return g_given_up; }

bool send(std::string_view bytes, bool text) {
  std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size());
  size_t done = 0;
  bool ok = true;
  for (;;) {
    platform::Printer& p = platform::printer();
    int err = text ? p.write_text(span, done) : p.write(span, done);
    if (err == 0 || !ask_retry(err, ok)) return err == 0 || ok;
  }
}

bool end_job() {
  platform::Printer& p = platform::printer();
  bool ok = true;
  for (;;) {
    int err = p.finish();
    if (err == 0) return true;
    if (!ask_retry(err, ok)) {
      p.abandon();
      return ok;
    }
  }
}

}  // namespace report
