// list_actions.cpp: add, change and delete from the distance list.
#include "app/list_actions.h"

#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "app/list_page.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"

namespace list {

namespace {

// The highlighted pair into the DIST buffer and made the current record.
bool read_highlighted() {
  if (!PAGE_TABLE.read(BAR_ROW)) return false;
  data::GET(DIST, PAGE_TABLE.buf.PT_PTR);
  return ERROR()[0] == '\0';
}

// A cleared buffer and no current record: what the form expects for an add.
void call_form_to_add() {
  data::CLEAR(DIST);
  ACTION = 1;
  data::GET(DIST, 0);
  UPD_DIST();
}

}  // namespace

void find_record() {
  data::SET(DIS_BY_NAME1, DIS_BY_NAME1, NEW_PTR);
  if (NEW_PTR == 0) {
    data::NEXT(DIST);
    NEW_PTR = data::POINTER(DIST);
    data::SKIP(DIST, -1);
  }
  PAGE_TABLE.empty();
  page_forward();
}

void same_page() {
  if (PAGE_TABLE.read(1)) {
    DIS_NAME1.set(std::string_view(PAGE_TABLE.buf.PT_NAME, 30));
    data::SET(DIS_BY_NAME1, DIS_BY_NAME1, PAGE_TABLE.buf.PT_PTR);
  }
  PAGE_TABLE.empty();
  page_forward();
}

void add_pair() {
  call_form_to_add();
  if (ACTION != 0) return;
  NEW_PTR = data::POINTER(DIST);
  find_record();
}

// A pair that can no longer be read opens no form; the list is rebuilt from
// where the file now stands.
void change_pair() {
  if (read_highlighted()) {
    ACTION = 2;
    UPD_DIST();
    if (ACTION != 0) return;
  }
  NEW_PTR = data::POINTER(DIST);
  find_record();
}

void delete_pair() {
  if (!read_highlighted()) return;
  ACTION = 3;
  UPD_DIST();
  if (ACTION != 0) return;
  const int bar = BAR_ROW;
  same_page();
  BAR_ROW = bar;
}

bool empty_file() {
  call_form_to_add();
  NEW_PTR = data::POINTER(DIST);
  first_page();
  return PAGE_TABLE.count() > 0;
}

}  // namespace list
