// list_page.h: the page routines of the distance list.
//
// The list shows at most 17 pairs of DIST in DIS:BY_NAME1 order. Every move
// re-reads the file through the key, starting from the record position of
// the first or last row shown, so each move costs one key positioning and at
// most 17 reads whatever the size of the file. The routines share the page
// table, the bar row and the DIST record buffer; the list procedure
// (app/list.cpp) resets them when it opens its screen.
//
// REQUIRES: the list screen is the innermost open screen (show_row and
// show_page draw into its display fields and bar cells).
#pragma once

#include <cstdint>

#include "app/list_table.h"

namespace list {

constexpr int kBarField = 3;    // field number of the list bar
constexpr int PAGE_ROWS = 17;

extern PageTable PAGE_TABLE;
extern int BAR_ROW;             // 1..17, the list bar's row variable
extern uint32_t NEW_PTR;        // the pair the next page display puts the bar on; 0: none
extern int FOUND;               // the last fetch read a pair

void fill_entry();      // the pair in the DIST buffer into PAGE_TABLE.buf
void fetch_next();      // the next pair in key order appended (entry 1 falls off past 17)
void fetch_previous();  // the previous pair inserted as entry 1 (entry 18 falls off)
void set_up_next();     // positions the key so the next NEXT reads the pair after the last row
void set_up_previous(); // ... so the next PREVIOUS reads the pair before the first row
void first_page();      // first 17 pairs, bar on row 1
void last_page();       // last 17 pairs, bar row kept
void page_forward();    // up to 17 pairs on; from an empty table, the last full page at the end
void page_backward();   // up to 17 pairs back
void show_row();        // PAGE_TABLE.buf into list row BAR_ROW
void show_page();       // all rows; bar on NEW_PTR when it is shown; clears the DIST buffer

}  // namespace list
