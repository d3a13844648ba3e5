// report.cpp: the distance report (RPT_NAME) and its report description.
//
// RPT_NAME prints every pair of DIST in DIS:BY_NAME1 order, 53 to a page,
// each page with the title and column heads above and "PAGE n" below, ended
// by a form feed. It opens no screen: the menu stays as it is while the
// pages print. Ctrl-Esc stops the printing; the page under way still gets
// its footer. The keyboard is looked at after the first line, after each
// line on which the report sent bytes to the printer (every page for a
// device or a command, which may have waited on it), otherwise every
// kKeyCheckLines lines (well under a millisecond when a file takes them at
// full speed), and after the end mark: a Ctrl-Esc is found within a page on
// a slow printer and within a blink on a fast one, and a poll of the
// terminal stays out of the cost of a line.
//
// The groups, byte for byte (columns from 1):
//   1 page header, 140 bytes, 4 lines: the title at columns 24-57; LF LF CR;
//     the column heads "From" (2-5), "To" (32-33), "Kilos" (64-68), "Miles"
//     (72-76); CR LF LF CR.
//   2 detail line, 79 bytes, 1 line: NAME1 at 1-30, NAME2 at 32-61, the
//     kilometres at 63-68 and the miles at 71-76; CR LF CR.
//   3 page footer, 53 bytes, 2 lines: LF CR; "PAGE" at 39-42 and the page
//     number at 44-46; CR LF CR FF CR.
//   4 end mark, 1 byte, no line: CR.
#include "app/report.h"

#include <string_view>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "platform/printer/printer.h"
#include "services/data/data_ops.h"
#include "services/report/report.h"
#include "services/screen/screen.h"

using namespace dist_report;

namespace {

using report::FieldDesc;
using report::GroupDesc;
using report::Source;

enum DetailField { kKilos = 3, kMiles = 4 };

constexpr std::string_view kHeaderImage =
    "                       Distance Sorted By \"From\" Location\n\n\r"
    " From                          To                              Kilos   Miles"
    "\r\n\n\r";
static_assert(kHeaderImage.size() == 140);
static_assert(kHeaderImage.substr(23, 10) == "Distance S");
static_assert(kHeaderImage.substr(61, 4) == "From" && kHeaderImage.substr(91, 2) == "To");
static_assert(kHeaderImage.substr(123, 5) == "Kilos" && kHeaderImage.substr(131, 5) == "Miles");

constexpr std::string_view kDetailImage =
    "                                                                            "
    "\r\n\r";
static_assert(kDetailImage.size() == 79);

constexpr std::string_view kFooterImage =
    "\n\r                                      PAGE    \r\n\r\f\r";
static_assert(kFooterImage.size() == 53);
static_assert(kFooterImage.substr(40, 4) == "PAGE");

constexpr screen::Picture kDistancePicture{screen::Picture::kNumber, 6, 0, false, true};
constexpr screen::Picture kPagePicture{screen::Picture::kNumber, 3};

const FieldDesc kDetailFields[] = {
    {0, 30, Source::kText, &DIS_NAME1},
    {31, 30, Source::kText, &DIS_NAME2},
    {62, 6, Source::kOwn, nullptr, nullptr, kDistancePicture},  // kilometres, set at each fetch
    {70, 6, Source::kOwn, nullptr, nullptr, kDistancePicture},  // miles
};

const FieldDesc kFooterFields[] = {
    {45, 3, Source::kNumber, nullptr, &PAGE_NO, kPagePicture},
};

const GroupDesc kGroups[] = {
    {kHeaderImage, 4},
    {kDetailImage, 1, kDetailFields, 4},
    {kFooterImage, 2, kFooterFields, 1},
    {"\r", 0},
};

const report::ReportDesc kDistReport = {
    53, kHeader, kFooter, &PAGE_NO, &LINE_NO, kGroups, 4,
};

}  // namespace

const report::ReportDesc& dist_report::desc() { return kDistReport; }

void dist_report::set_distances(report::Report& r, double km) {
  r.set_number(kDetail, kKilos, km);
  r.set_number(kDetail, kMiles, km * 0.62137);
}

namespace {

// Reads the next pair and formats its distances into the detail line; at the
// end of the key order sets `done` instead.
void fetch_next(report::Report& r, int& done) {
  if (data::EOF_(DIST)) {
    done = 1;
    return;
  }
  data::NEXT(DIST);
  set_distances(r, DIS_DIST.num());
}

// Reads the waiting keystrokes up to a Ctrl-Esc (true) or until none is left
// (false). Keys typed after the Ctrl-Esc stay for the menu.
bool stop_requested() {
  while (screen::key_waiting() != 0) {
    screen::read_key();
    if (screen::last_key() == keys::kCtrlEsc) return true;
  }
  return false;
}

void finish(report::Report& r, uint32_t saved) {
  r.close();
  data::GET(DIST, saved);  // with saved 0 this posts 35, which is of no concern
}

}  // namespace

void RPT_NAME() {
  report::Report r(kDistReport);  // closed until step 6
  int done = 0;
  uint32_t saved = data::POINTER(DIST);
  data::CLEAR(DIST, -1);
  report::print_raw("\r");
  data::SET(DIS_BY_NAME1);
  fetch_next(r, done);
  r.open();
  int unchecked = kKeyCheckLines - 1;  // the first line is followed by a look
  uint64_t sends = r.sends();
  while (done == 0) {
    r.print(kDetail);
    if (++unchecked == kKeyCheckLines || r.sends() != sends) {
      unchecked = 0;
      sends = r.sends();
      if (stop_requested()) return finish(r, saved);
    }
    fetch_next(r, done);
  }
  r.print(kEndMark);
  if (stop_requested()) return finish(r, saved);
  finish(r, saved);
}
