// cli_print.cpp: geospan print [--to FILE].
//
// Runs RPT_NAME itself, so the bytes are the menu's "Print Dist By Name"
// bytes, to the printer GEOSPAN_PRINTER names or, with --to, to FILE (a new
// file that replaces one of that name: written as FILE.tmp and renamed once
// complete; a device or a FIFO is written directly, as the printer setting
// writes it), or with "--to -" to the standard output.
//
// There is no screen: the screen services get no display and a keyboard
// that has no keys, so the report's Ctrl-Esc checks find nothing waiting.
// A printer fault does not show the device-fault box: a fault handler
// answers Fail and keeps the first fault's message, and from then on the
// keyboard answers Ctrl-Esc, so the report stops after the line under way
// (as the user's Ctrl-Esc would) instead of failing page after page. What
// the printer command wrote on its error output is passed on to standard
// error, followed by the message; the exit code is 1.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/cli.h"
#include "app/dist.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/printer/printer.h"
#include "services/data/data_ops.h"
#include "services/report/device_box.h"
#include "services/screen/screen.h"

namespace cli {
namespace {

std::string g_fault;   // the first printer fault of this print, if any
std::string g_detail;  // what the printer command said of it

// No keys, until a printer fault asks the report to stop.
class NoKeys : public platform::Keyboard {
 public:
  int next_key(int timeout_ms) override {
    // Nothing in the report waits for a key; anything that did would get
    // the key that leaves.
    if (!g_fault.empty() || timeout_ms < 0) return keys::kCtrlEsc;
    return keys::kNone;
  }
};

report::Answer record_fault(std::string_view device, int err) {
  if (g_fault.empty()) {
    g_fault = "Error on ";
    g_fault += device;
    std::string what = platform::printer().name();
    if (!what.empty()) g_fault += "(" + what + ") ";
    g_fault += "- ";
    g_fault += report::fault_reason(err);
    g_fault += " (";
    g_fault += std::strerror(err);
    g_fault += ')';
    // A command that ran said what went wrong on its error output, which
    // is passed on as it is; one that did not start is told of here.
    std::string detail = platform::printer().fault_detail();
    if (err == ENOENT && !detail.empty()) g_fault += ": " + detail;
    else g_detail = detail;
  }
  return report::Answer::kFail;
}

}  // namespace

int print_report(const std::string* file, bool to_stdout, platform::Clock* clock,
                 Streams io) {
  std::unique_ptr<OutputFile> out;
  std::unique_ptr<platform::Printer> to_file;
  if (Status s = open_for_reading(io); !s.ok()) return say_failure(s, io);
  if (to_stdout) {
    to_file = platform::make_printer("/dev/stdout");
    platform::set_printer(to_file.get());
  } else if (file && is_stream_path(*file)) {
    to_file = platform::make_printer(*file);
    platform::set_printer(to_file.get());
  } else if (file) {
    out = std::make_unique<OutputFile>(*file);
    if (int e = out->create()) {
      data::CLOSE(DIST);
      std::fprintf(io.err, "geospan: %s\n", out->create_failure(e).c_str());
      return 1;
    }
    // Written through the descriptor the temporary file was made with:
    // opened again by name, a link put there meanwhile would be followed.
    to_file = platform::make_file_printer(out->temp_path(), out->handle());
    platform::set_printer(to_file.get());
  }
  // The report draws nothing and reads no key; whatever the services had
  // before (a caller's screen and keyboard) is theirs again afterwards.
  platform::Display* const display = screen::current_display();
  platform::Keyboard* const keyboard = screen::current_keyboard();
  platform::Clock* const old_clock = screen::current_clock();
  static NoKeys no_keys;
  screen::init(nullptr, &no_keys, clock);
  g_fault.clear();
  g_detail.clear();
  report::set_fault_handler(record_fault);
  RPT_NAME();
  report::set_fault_handler(nullptr);
  screen::init(display, keyboard, old_clock ? old_clock : clock);
  data::CLOSE(DIST);
  if (to_file) {
    platform::set_printer(nullptr);
    to_file.reset();
  }
  if (!g_fault.empty()) {
    if (!g_detail.empty() && g_detail.back() != '\n') g_detail += '\n';
    std::fputs(g_detail.c_str(), io.err);
    std::fprintf(io.err, "geospan: printing stopped: %s\n", g_fault.c_str());
    return 1;
  }
  if (out) {
    if (int e = out->commit()) {
      std::fprintf(io.err, "geospan: cannot write %s: %s\n", shown(*file).c_str(),
                   std::strerror(e));
      return 1;
    }
  }
  return 0;
}

}  // namespace cli
