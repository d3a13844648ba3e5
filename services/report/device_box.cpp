// device_box.cpp: the device-fault box (see device_box.h).
//
// The box is 10 rows by 42 columns, framed with double lines, at a fixed
// place in the middle of the screen (rows 8 to 17, columns 20 to 61), white
// on red. Rows 2 and 3 name the device and the reason; rows 5 to 9 hold the
// choices. The first line of what the printer said of the fault (its
// command's error output) goes on row 4 when it fits there, else on the
// screen's row 25 (columns 7 to 73), in the box's colours, while the box is
// up.
#include "services/report/device_box.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/charset/cp437.h"
#include "platform/end.h"
#include "platform/printer/printer.h"
#include "services/data/status.h"
#include "services/screen/screen.h"

namespace report {
namespace {

// Asks what to do about a device failure and turns the key pressed into an Answer. device_fault()
// lets an installed handler decide first and otherwise draws the fixed box, adds the device and
// reason, and waits for a valid key. It only returns the choice: the caller acts on it, calling
// abort_program() for Abort. Both use fault_reason() for the wording.
constexpr int kRow = 8, kCol = 20, kRows = 10, kCols = 42;
constexpr int kAttr = 0x4F;

using screen::Element;
using screen::Kind;
using screen::text;

// Each frame row spans 1 + 40 + 1 = 42 columns, which must stay equal to kCols.
constexpr std::string_view kTop = "\xC9\xFF\xCD\x28\xBB";     // corner, 40 lines, corner
constexpr std::string_view kSide = "\xBA\xFF\x20\x28\xBA";    // side, 40 blanks, side
constexpr std::string_view kBottom = "\xC8\xFF\xCD\x28\xBC";

constexpr Element kElements[] = {
    text(1, 1, kTop, kAttr),    text(2, 1, kSide, kAttr),   text(3, 1, kSide, kAttr),
    text(4, 1, kSide, kAttr),   text(5, 1, kSide, kAttr),   text(6, 1, kSide, kAttr),
    text(7, 1, kSide, kAttr),   text(8, 1, kSide, kAttr),   text(9, 1, kSide, kAttr),
    text(10, 1, kBottom, kAttr),
    text(5, 3, "Action:", kAttr),
    text(6, 5, "(R)etry  - After correcting error", kAttr),
    text(7, 5, "(A)bort  - End this program!", kAttr),
    text(8, 5, "(F)ail   - Return error to program", kAttr),
    text(9, 5, "(I)gnore - Error is not important", kAttr),
};

constexpr screen::ScreenDesc kBox = {
    {kRows, kCols, kAttr, kRow, kCol},
    kElements,
    static_cast<int>(sizeof kElements / sizeof kElements[0]),
};

// Row 25 within the columns the program's windows use (7 to 73).
constexpr int kLineCol = 7, kLineCols = 67;
constexpr screen::ScreenDesc kBottomLine = {{1, kLineCols, kAttr, 25, kLineCol}, nullptr, 0};
constexpr size_t kInside = kCols - 4;  // a row's room between its margins

FaultHandler g_handler = nullptr;

// Leaves `a` untouched when it returns false, so the caller can simply ask again.
bool answer_for(int key, Answer& a) {
  switch (key) {
    case 'R': case 'r': a = Answer::kRetry; return true;
    case 'A': case 'a': a = Answer::kAbort; return true;
    case 'F': case 'f': a = Answer::kFail; return true;
    case 'I': case 'i': a = Answer::kIgnore; return true;
    default: return false;
  }
}

Answer ask() {
  Answer a = Answer::kRetry;
  while (!answer_for(screen::read_key(), a)) screen::beep();
  return a;
}

}  // namespace

// Case labels must be distinct numbers: EWOULDBLOCK, for one, equals EAGAIN on Linux and could not
// be added beside it.
const char* fault_reason(int err) {
  switch (err) {
    case EIO:
      return "Printer off-line";
    case ENOSPC:
    case EDQUOT:
      return "Printer out of paper";
    case ENOENT: case ENODEV: case ENXIO: case EBUSY: case EAGAIN:
    case ETIMEDOUT: case EHOSTDOWN: case ECONNREFUSED:
      return "Device not ready";
    default:
      return "General failure";
  }
}

void set_fault_handler(FaultHandler handler) { g_handler = handler; }

std::string fault_detail_line() {
  std::string s = platform::printer().fault_detail();
  s = s.substr(0, s.find('\n'));
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  // A command writes UTF-8; the screen shows CP437, '?' for what it lacks.
  std::string shown;
  for (size_t at = 0; at < s.size();) {
    char32_t u = 0;
    const size_t len = charset::utf8_decode(s, at, &u);
    const int b = len ? charset::unicode_to_cp437(u) : -1;
    shown += b >= 0x20 ? static_cast<char>(b) : '?';
    at += len ? len : 1;
  }
  return shown;
}

Answer device_fault(std::string_view device, int err) {
  if (g_handler) return g_handler(device, err);
  const std::string detail = fault_detail_line();
  auto box = screen::open_screen(kBox);
  std::string title = "Error on ";
  title += device;
  screen::show_text(kRow + 1, kCol + 2, title);
  screen::show_text(kRow + 2, kCol + 2, fault_reason(err));
  if (detail.size() <= kInside) {
    screen::show_text(kRow + 3, kCol + 2, detail);
    return ask();
  }
  auto bottom = screen::open_screen(kBottomLine);
  screen::write_text(25, kLineCol, detail.substr(0, kLineCols));
  return ask();
}

void abort_program(std::string_view device, int err) {
  data::post_error(data::kCriticalErrorAbort);
  std::string msg = "Error on ";
  msg += device;
  // The blank that ends "Printer " separates it from what follows, with or without a name. With
  // the name /dev/lp0 and EIO the message starts "Error on Printer (/dev/lp0) - Printer off-line -
  // 71 CRITICAL ERROR ABORT".
  std::string what = platform::printer().name();
  if (!what.empty()) msg += "(" + what + ") ";
  msg += "- ";
  msg += fault_reason(err);
  msg += " - ";
  msg += std::to_string(data::kCriticalErrorAbort);
  msg += ' ';
  msg += data::error_text(data::kCriticalErrorAbort);
  msg += " (";
  msg += std::strerror(err);
  msg += ')';
  platform::end_program(255, msg.c_str());
}

}  // namespace report
