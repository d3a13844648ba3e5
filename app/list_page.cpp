// list_page.cpp: reading pages of the distance list through DIS:BY_NAME1.
#include "app/list_page.h"

#include "app/dist.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/screen.h"

namespace list {

// Moves a window of up to 17 pairs over the name key and draws it. A set-up routine first places
// the key at an edge of the table, then the fetches read on from there, adding at one end and
// trimming the other. Drawing comes last, because it clears the DIST buffer and NEW_PTR.
PageTable PAGE_TABLE;
int BAR_ROW = 1;
uint32_t NEW_PTR = 0;
int FOUND = 0;

namespace {

// Six positions, whole numbers, a comma before the last three digits.
constexpr screen::Picture kDistance{screen::Picture::kNumber, 6, 0, false, true};
constexpr double kMilesPerKm = 0.62137;

void put_number(char* field, double value) {
  put_text(field, 6, screen::format_number(value, kDistance));
}

// Positions DIS:BY_NAME1 on the pair of `entry` and reads it again.
bool reposition(int entry) {
  if (!PAGE_TABLE.read(entry)) return false;
  // The key needs the full 30-character name, as PT_FROM is cut to 20; PT_PTR picks the right pair
  // among equal names.
  DIS_NAME1.set(std::string_view(PAGE_TABLE.buf.PT_NAME, 30));
  data::SET(DIS_BY_NAME1, DIS_BY_NAME1, PAGE_TABLE.buf.PT_PTR);
  return true;
}

}  // namespace

void fill_entry() {
  PageEntry& e = PAGE_TABLE.buf;
  const std::string from = DIS_NAME1.str();
  put_text(e.PT_NAME, 30, from);
  e.PT_PTR = data::POINTER(DIST);
  put_text(e.PT_FROM, 20, from);
  put_text(e.PT_TO, 20, DIS_NAME2.str());
  // DIS_DIST is in kilometres: 1000 gives 621.37 miles, shown as 621.
  put_number(e.PT_MILES, DIS_DIST.num() * kMilesPerKm);
  put_number(e.PT_KM, DIS_DIST.num());
}

// A read counts as found only when it succeeded: a NEXT or PREVIOUS that
// finds nothing keeps the old buffer, which must not become a row.
void fetch_next() {
  FOUND = 0;
  if (data::EOF_(DIST)) return;
  data::NEXT(DIST);
  if (ERRORCODE() != 0) return;
  FOUND = 1;
  fill_entry();
  PAGE_TABLE.append();
  if (PAGE_TABLE.count() > PAGE_ROWS) {
    // Afterwards buf holds the dropped row, so move_down() reads the last entry again before
    // drawing.
    PAGE_TABLE.read(1);
    PAGE_TABLE.delete_current();
  }
}

void fetch_previous() {
  FOUND = 0;
  if (data::BOF(DIST)) return;
  data::PREVIOUS(DIST);
  if (ERRORCODE() != 0) return;
  FOUND = 1;
  fill_entry();
  PAGE_TABLE.insert_first();
  if (PAGE_TABLE.count() > PAGE_ROWS) {
    PAGE_TABLE.read(PAGE_ROWS + 1);
    PAGE_TABLE.delete_current();
  }
}

void set_up_next() {
  // The first read after repositioning returns the edge row itself, so this NEXT uses it up.
  if (reposition(PAGE_TABLE.count())) data::NEXT(DIST);
}

void set_up_previous() {
  if (reposition(1)) data::PREVIOUS(DIST);
}

void first_page() {
  PAGE_TABLE.empty();
  data::SET(DIS_BY_NAME1);
  for (int i = 0; i < PAGE_ROWS; ++i) {
    fetch_next();
    if (!FOUND) break;
  }
  BAR_ROW = 1;
  show_page();
}

void last_page() {
  const int bar = BAR_ROW;
  PAGE_TABLE.empty();
  data::SET(DIS_BY_NAME1);
  for (int i = 0; i < PAGE_ROWS; ++i) {
    // Reading backwards and inserting at the front leaves the rows in key order.
    fetch_previous();
    if (!FOUND) break;
  }
  BAR_ROW = bar;
  show_page();
}

void page_forward() {
  const int had = PAGE_TABLE.count();
  for (int i = 0; i < PAGE_ROWS; ++i) {
    fetch_next();
    if (FOUND) continue;
    // Starting from an empty table with only 5 pairs left would show a short page, so the last 17
    // are shown instead. A table that had rows just shifts by 5.
    if (had == 0) {
      last_page();
      return;
    }
    break;
  }
  show_page();
}

void page_backward() {
  for (int i = 0; i < PAGE_ROWS; ++i) {
    fetch_previous();
    if (!FOUND) break;
  }
  show_page();
}

void show_row() { screen::display_fields(); }

void show_page() {
  int bar = BAR_ROW;
  const int n = PAGE_TABLE.count();
  // BAR_ROW is the loop counter because the display fields take their screen row from it.
  for (BAR_ROW = 1; BAR_ROW <= n; ++BAR_ROW) {
    PAGE_TABLE.read(BAR_ROW);
    show_row();
    if (PAGE_TABLE.buf.PT_PTR == NEW_PTR) bar = BAR_ROW;
  }
  // Continues at row n + 1: with 5 pairs, rows 6 to 17 are blanked.
  for (; BAR_ROW <= PAGE_ROWS; ++BAR_ROW) {
    screen::blank_area(screen::field_row(kBarField), screen::field_col(kBarField),
                       screen::field_height(kBarField),
                       screen::field_width(kBarField));
  }
  BAR_ROW = bar;
  NEW_PTR = 0;
  data::CLEAR(DIST);
}

}  // namespace list
