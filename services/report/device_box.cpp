// device_box.cpp: the device-fault box (see device_box.h).
//
// The box is 10 rows by 42 columns, framed with double lines, at a fixed
// place in the middle of the screen (rows 8 to 17, columns 20 to 61), white
// on red. Rows 2 and 3 name the device and the reason; rows 5 to 9 hold the
// choices.
#include "services/report/device_box.h"

#include <cerrno>
#include <cstring>
#include <string>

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

// Each frame row spans 1 + 40 + 1 = 42 columns, which must stay equal to kCols.
constexpr std::string_view kTop = "\xC9\xFF\xCD\x28\xBB";     // corner, 40 lines, corner
constexpr std::string_view kSide = "\xBA\xFF\x20\x28\xBA";    // side, 40 blanks, side
constexpr std::string_view kBottom = "\xC8\xFF\xCD\x28\xBC";

constexpr Element text(int row, int col, std::string_view s) {
  Element e;
  e.kind = Kind::kText;
  e.row = row;
  e.col = col;
  e.attr = kAttr;
  e.text = s;
  return e;
}

constexpr Element kElements[] = {
    text(1, 1, kTop),    text(2, 1, kSide),   text(3, 1, kSide),
    text(4, 1, kSide),   text(5, 1, kSide),   text(6, 1, kSide),
    text(7, 1, kSide),   text(8, 1, kSide),   text(9, 1, kSide),
    text(10, 1, kBottom),
    text(5, 3, "Action:"),
    text(6, 5, "(R)etry  - After correcting error"),
    text(7, 5, "(A)bort  - End this program!"),
    text(8, 5, "(F)ail   - Return error to program"),
    text(9, 5, "(I)gnore - Error is not important"),
};

constexpr screen::ScreenDesc kBox = {
    {kRows, kCols, kAttr, kRow, kCol},
    kElements,
    static_cast<int>(sizeof kElements / sizeof kElements[0]),
};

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

Answer device_fault(std::string_view device, int err) {
  if (g_handler) return g_handler(device, err);
  // Held until the function returns, so the box stays up while keys are read.
  auto box = screen::open_screen(kBox);
  std::string title = "Error on ";
  title += device;
  // show_text() takes screen positions, unlike the elements of kBox: row 9, column 22 here is row
  // 2, column 3 of the box, in line with "Action:".
  screen::show_text(kRow + 1, kCol + 2, title);
  screen::show_text(kRow + 2, kCol + 2, fault_reason(err));
  // The starting value is never returned, since the loop ends only once answer_for() has set it.
  Answer a = Answer::kRetry;
  while (!answer_for(screen::read_key(), a)) screen::beep();
  return a;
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
