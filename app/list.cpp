// list.cpp: the distance list by "From" location (SHO_NAME).
//
// A window of 25 x 67 over the menu shows the pairs of DIST in DIS:BY_NAME1
// order, 17 rows to a page, with a bar on one row. The file is divided so:
// the screen description and the procedure's loop are here; the locator
// (typing the first letters of a name jumps to it) and the keys of the list
// step follow; the page routines are in app/list_page.cpp and the add,
// change and delete actions in app/list_actions.cpp.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "app/dist.h"
#include "app/globals.h"
#include "app/help.h"
#include "app/list_actions.h"
#include "app/list_page.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/screen.h"

namespace list {
namespace {

using screen::Element;
using screen::Kind;
using screen::text;
using namespace std::string_view_literals;

// --- the screen -----------------------------------------------------------

constexpr int kWindowAttr = 0x1F;  // bright white on blue
constexpr int kKeyAttr = 0x1B;     // bright cyan on blue
constexpr int kRowAttr = 0x70;     // black on light grey
constexpr int kLocatorLen = 30;

// Frame: 201, 65 x 205, 187 / 186, 65 cells untouched, 186 / 200, 65 x 205, 188.
constexpr std::string_view kTop = "\xC9\xFF\xCD\x41\xBB"sv;
constexpr std::string_view kSide = "\xBA\xFF\x00\x41\xBA"sv;
constexpr std::string_view kBottom = "\xC8\xFF\xCD\x41\xBC"sv;
constexpr std::string_view kHeads =
    "From                  To                    Miles   Kilometers"sv;
static_assert(kHeads.size() == 62);  // columns 4 to 65

// The display fields show the page table's current entry.
screen::TextVar from_var(PAGE_TABLE.buf.PT_FROM, 20);
screen::TextVar to_var(PAGE_TABLE.buf.PT_TO, 20);
screen::TextVar miles_var(PAGE_TABLE.buf.PT_MILES, 6);
screen::TextVar km_var(PAGE_TABLE.buf.PT_KM, 6);

constexpr Element paint(int col, int cols, int attr) {
  return Element{.kind = Kind::kPaint, .row = 6, .col = col, .rows = PAGE_ROWS,
                 .cols = cols, .attr = attr};
}
constexpr Element invisible() {
  return Element{.kind = Kind::kEntry, .row = 4, .col = 53};
}
Element row_field(int col, int width, screen::Var* var) {
  return Element{.kind = Kind::kDisplay, .row = 6, .col = col, .attr = kRowAttr,
                 .picture = {screen::Picture::kText, width}, .var = var,
                 .row_var = &BAR_ROW};
}

constexpr int kFrameRows = 25;
constexpr int kElementCount = kFrameRows + 2 + 7 + 3 + 4;

std::array<Element, kElementCount> make_elements() {
  std::array<Element, kElementCount> e{};
  int i = 0;
  e[i++] = text(1, 1, kTop, kWindowAttr);
  for (int row = 2; row < kFrameRows; ++row) e[i++] = text(row, 1, kSide, kWindowAttr);
  e[i++] = text(kFrameRows, 1, kBottom, kWindowAttr);
  e[i++] = paint(3, 53, kRowAttr);
  e[i++] = paint(56, 10, 0x78);
  e[i++] = text(2, 16, "Show Air Distance by Location \"From\"", kWindowAttr);
  e[i++] = text(4, 16, "LOCATE:", kKeyAttr);
  e[i++] = text(5, 4, kHeads, kWindowAttr);
  e[i++] = text(23, 5, "Ins to Add", kKeyAttr);
  e[i++] = text(23, 49, "Enter to Change", kKeyAttr);
  e[i++] = text(24, 5, "Del to Delete", kKeyAttr);
  e[i++] = text(24, 48, "Ctrl-Esc to Exit", kKeyAttr);
  e[i++] = invisible();  // field 1
  e[i++] = invisible();  // field 2
  e[i++] = Element{.kind = Kind::kListBar, .row = 6, .col = 3, .rows = PAGE_ROWS,
                   .cols = 59, .row_var = &BAR_ROW};  // field 3
  e[i++] = row_field(4, 20, &from_var);
  e[i++] = row_field(26, 20, &to_var);
  e[i++] = row_field(47, 6, &miles_var);
  e[i++] = row_field(55, 6, &km_var);
  return e;
}

const std::array<Element, kElementCount> kElements = make_elements();
const screen::ScreenDesc kListScreen{{25, 67, kWindowAttr}, kElements.data(),
                                     kElementCount, app::kListHelp};

// --- working values ---------------------------------------------------------

int LIST_ROW = 0, LIST_COL = 0;  // screen place of list row 1's bar cell
int HAVE_RECORDS = 1;
int LOC_LEN = 0;
char LOCATOR[kLocatorLen];

int locator_row() { return LIST_ROW - 2; }   // window row 4
int locator_col() { return LIST_COL + 20; }  // window column 23

// LOCATOR is written directly: the form opened from the list goes next to
// the bar, so the bar must stay the area used last.
void show_locator() {
  screen::write_text(locator_row(), locator_col(),
                     std::string_view(LOCATOR, kLocatorLen));
}

void clear_locator() {
  LOC_LEN = 0;
  std::memset(LOCATOR, ' ', kLocatorLen);
  show_locator();
}

// --- the locator ------------------------------------------------------------

bool is_locator_key(int key) {
  return keys::is_character(key) || key == keys::kBackspace;
}

// The key that ended the bar field builds the locator text.
void edit_locator(int key) {
  if (keys::is_character(key)) {
    if (LOC_LEN < kLocatorLen) {
      LOCATOR[LOC_LEN++] = static_cast<char>(key);
      std::memset(LOCATOR + LOC_LEN, ' ', kLocatorLen - LOC_LEN);
    }
  } else if (key == keys::kBackspace) {
    if (LOC_LEN > 0) {
      --LOC_LEN;
      std::memset(LOCATOR + LOC_LEN, ' ', kLocatorLen - LOC_LEN);
    }
  } else {
    clear_locator();
    return;
  }
  show_locator();
}

std::string typed_text() {
  return screen::clip_text(std::string_view(LOCATOR, LOC_LEN));
}

// The first pair at or after the typed text, or the last pair when there is
// none; shown on the first row, or on its row of the last page.
void search() {
  DIS_NAME1.set(typed_text());
  data::SET(DIS_BY_NAME1, DIS_BY_NAME1);
  data::NEXT(DIST);
  if (data::EOF_(DIST) && ERROR()[0] != '\0') {
    data::SET(DIS_BY_NAME1);
    data::PREVIOUS(DIST);
  }
  NEW_PTR = data::POINTER(DIST);
  data::SKIP(DIST, -1);
  PAGE_TABLE.empty();
  page_forward();
}

// --- the list step ----------------------------------------------------------

void scroll(int n) {
  screen::scroll_area(LIST_ROW, LIST_COL, PAGE_ROWS, 59,
                      n * screen::field_height(kBarField));
}

void move_down() {
  set_up_next();
  fetch_next();
  if (!FOUND) return;
  scroll(1);
  PAGE_TABLE.read(PAGE_TABLE.count());
  show_row();
}

void move_up() {
  set_up_previous();
  fetch_previous();
  if (!FOUND) return;
  scroll(-1);
  PAGE_TABLE.read(1);
  show_row();
}

void act(int key) {
  switch (key) {
    case keys::kIns: add_pair(); break;
    case keys::kEnter:
    case keys::kCtrlEnter: change_pair(); break;
    case keys::kDel: delete_pair(); break;
    case keys::kDown: move_down(); break;
    case keys::kPgDn: set_up_next(); page_forward(); break;
    case keys::kCtrlPgDn: last_page(); BAR_ROW = PAGE_TABLE.count(); break;
    case keys::kUp: move_up(); break;
    case keys::kPgUp: set_up_previous(); page_backward(); break;
    case keys::kCtrlPgUp: first_page(); BAR_ROW = 1; break;
    default: break;
  }
}

void list_step() {
  if (PAGE_TABLE.count() == 0) {
    if (!empty_file()) {
      HAVE_RECORDS = 0;
      screen::select_field(1);
    }
    return;
  }
  const int key = screen::last_key();
  edit_locator(key);
  screen::set_cursor(locator_row(), locator_col() + LOC_LEN);
  DIS_NAME1.set(typed_text());
  // Quickly typed characters add up before one search: after a locator key
  // the step waits up to half a second for another, and when one comes it
  // ends here and the next pass takes it. Other keys act at once.
  if (is_locator_key(key) && is_locator_key(screen::wait_key(50))) return;
  if (LOC_LEN > 0) search();
  act(key);
}

void start() {
  BAR_ROW = 1;
  LIST_ROW = screen::field_row(kBarField);
  LIST_COL = screen::field_col(kBarField);
  HAVE_RECORDS = 1;
  NEW_PTR = 0;
  LOC_LEN = 0;
  std::memset(LOCATOR, ' ', kLocatorLen);
  data::CACHE(DIS_BY_NAME1, 0.25);
  first_page();
}

// Field 2: Esc goes back to field 1 (which leaves); anything else hands the
// keyboard to the bar with a fresh locator.
void invisible_field() {
  if (screen::last_key() == keys::kEsc) {
    screen::select_field(1);
    clear_locator();
    screen::hide_cursor();
    return;
  }
  screen::select_field(kBarField);
  LOC_LEN = 0;
  screen::set_cursor(locator_row(), locator_col());
}

}  // namespace
}  // namespace list

void SHO_NAME() {
  using namespace list;
  const int16_t SAVE_ACTION = ACTION;
  auto scope = screen::open_screen(kListScreen);
  screen::hide_cursor();
  start();
  for (;;) {
    ACTION = SAVE_ACTION;
    screen::clear_alerts();
    screen::alert_keys(keys::kCtrlEsc);
    screen::alert_keys(keys::kCtrlEnter);
    screen::accept_field();
    if (screen::last_key() == keys::kCtrlEsc) break;
    const int field = screen::current_field();
    if (field == 1) {
      if (screen::last_key() == keys::kEsc || HAVE_RECORDS == 0) break;
    } else if (field == 2) {
      invisible_field();
    } else if (field == kBarField) {
      list_step();
    }
  }
  PAGE_TABLE.empty();
  data::RELEASE(DIS_BY_NAME1);
}
