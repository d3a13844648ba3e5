// stopbox.cpp: the stop box.
//
// A framed box of 7 rows by 50 columns at row 10, column 16, drawn in its own
// colours whatever colour override is in force:
//   row 10  frame top           row 13  'message' (cut to 46, centred)
//   row 11  title, centred      row 15  the key prompt, centred
//   row 16  frame bottom        rows 12, 14 blank
// The cells under it are saved first and put back before it returns or ends
// the program.
#include <vector>

#include "platform/end.h"
#include "services/screen/state.h"

namespace screen {

using namespace internal;

namespace {

constexpr int kTop = 10, kLeft = 16, kRows = 7, kCols = 50;
constexpr int kBoxAttr = 0x4F;    // bright white on red
constexpr int kTitleAttr = 0x4E;  // yellow on red
constexpr char kTitle[] = "Program Stop - geospan " GEOSPAN_VERSION;
constexpr char kPrompt[] = "Press Esc to quit program, Enter to continue";

void frame_row(int row, uint8_t left, uint8_t mid, uint8_t right) {
  put(row, kLeft, left, mono(kBoxAttr));
  for (int c = 1; c < kCols - 1; ++c) put(row, kLeft + c, mid, mono(kBoxAttr));
  put(row, kLeft + kCols - 1, right, mono(kBoxAttr));
}

// Writes `text` centred in `width` columns from `col`: margin (width - len + 1) div 2.
void centred(int row, int col, int width, const std::string& text, int attr) {
  int margin = (width - static_cast<int>(text.size()) + 1) / 2;
  if (margin < 0) margin = 0;
  for (size_t i = 0; i < text.size() && margin + static_cast<int>(i) < width; ++i)
    put(row, col + margin + static_cast<int>(i), static_cast<uint8_t>(text[i]), mono(attr));
}

std::string box_message(std::string_view message) {
  std::string quoted = "'" + std::string(message) + "'";
  if (quoted.size() > 46) quoted.resize(46);
  size_t first = quoted.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return clip_text(quoted.substr(first));
}

void draw_box(std::string_view message) {
  frame_row(kTop, 201, 205, 187);
  for (int r = 1; r < kRows - 1; ++r) frame_row(kTop + r, 186, ' ', 186);
  frame_row(kTop + kRows - 1, 200, 205, 188);
  centred(11, kLeft, kCols, kTitle, kTitleAttr);
  centred(13, 18, 46, box_message(message), kBoxAttr);
  centred(15, 18, 46, kPrompt, kBoxAttr);
}

}  // namespace

void stop_box(std::string_view message) {
  State& g = st();
  std::vector<platform::Cell> under;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) under.push_back(cell(kTop + r, kLeft + c));
  bool cursor_visible = g.cursor_visible;
  draw_box(message);
  hide_cursor();
  int key = 0;
  for (;;) {
    key = read_key();
    if (key == keys::kEsc || key == keys::kCtrlEsc || key == keys::kCtrlQ ||
        key == keys::kEnter || key == keys::kCtrlEnter)
      break;
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) cell(kTop + r, kLeft + c) = under[r * kCols + c];
  g.cursor_visible = cursor_visible;
  touch();
  if (key == keys::kEnter || key == keys::kCtrlEnter) return;
  present();
  platform::end_program(0);
}

}  // namespace screen
