// fields.h: drawing and working fields (private to the screen services).
//
// open.cpp draws a description's elements; the field workers (entry.cpp,
// menu.cpp, listbar.cpp, fields.cpp) each work one field kind until it ends,
// either forward (Enter, an alerted key, a key that ends the field) or back
// (Esc and its kin), and accept_field moves between fields by that outcome.
#pragma once

#include <string>

#include "services/screen/state.h"

namespace screen::internal {

enum class End { kForward, kBack };

// Screen row and column of an element's first cell; an element with a row
// variable (list bar, repeated display field) stands on that variable's row.
int elem_row(const OpenScreen& s, const Element& e);
int elem_col(const OpenScreen& s, const Element& e);
int elem_width(const Element& e);

// The value of a display or entry field as its picture shows it.
std::string value_text(const Element& e);
// Writes `text` over the field's cells in `attr` (through the override).
void draw_cells(int row, int col, const std::string& text, int attr);
// Shows element i's value (display or entry field) in its normal colour.
void draw_value(OpenScreen& s, int i);
// Draws menu field f's items, the highlighted one (if any) in its highlight.
void draw_menu(OpenScreen& s, int f);
// Takes a field's value from the screen into its variable.
void read_back(OpenScreen& s, int f);

// The workers. `pass` is true during a select_all_fields pass: the field
// then ends at once as if Enter were pressed, without reading a key.
End work_entry(OpenScreen& s, int f, bool pass);
End work_menu(OpenScreen& s, int f, bool pass);
End work_list_bar(OpenScreen& s, int f, bool pass);
End work_pause(OpenScreen& s, int f, bool pass);

}  // namespace screen::internal
