// draw.cpp: blanking, scrolling, texts, colour override, cursor, beep, clock.
#include <algorithm>

#include "services/screen/state.h"

namespace screen {

using namespace internal;

namespace {

// Clips an area to the screen; false when nothing is left.
bool clip(int& row, int& col, int& rows, int& cols) {
  int r2 = std::min(row + rows - 1, platform::kRows);
  int c2 = std::min(col + cols - 1, platform::kCols);
  row = std::max(row, 1);
  col = std::max(col, 1);
  rows = r2 - row + 1;
  cols = c2 - col + 1;
  return rows > 0 && cols > 0;
}

}  // namespace

void blank_area() { blank_area(1, 1, platform::kRows, platform::kCols); }

void blank_area(int row, int col, int rows, int cols) {
  st().anchor = Area{row, col, rows, cols};
  if (!clip(row, col, rows, cols)) return;
  int attr = st().override_attr;  // without an override the colours stay
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) put(r, c, ' ', attr);
}

void scroll_area(int row, int col, int rows, int cols, int n) {
  st().anchor = Area{row, col, rows, cols};
  if (n == 0 || !clip(row, col, rows, cols)) return;
  // Only the characters move; the colours stay where they are, so a painted
  // list keeps its colours and a bar stays on its row.
  auto source = [&](int r) { return r + n; };
  if (n > 0) {
    for (int r = row; r < row + rows; ++r)
      for (int c = col; c < col + cols; ++c) {
        int from = source(r);
        put(r, c, from < row + rows ? cell(from, c).ch : ' ', -1);
      }
  } else {
    for (int r = row + rows - 1; r >= row; --r)
      for (int c = col; c < col + cols; ++c) {
        int from = source(r);
        put(r, c, from >= row ? cell(from, c).ch : ' ', -1);
      }
  }
  if (st().display) st().display->scrolled(row, col, rows, cols, n);
}

void set_colour(int fg, int bg) { st().override_attr = mono(((bg & 0x0F) << 4) | (fg & 0x0F)); }

void set_colour() { st().override_attr = -1; }

void show_text(int row, int col, std::string_view text) {
  st().anchor = Area{row, col, 1, static_cast<int>(text.size())};
  write_text(row, col, text);
}

void write_text(int row, int col, std::string_view text) {
  int attr = st().override_attr;
  for (size_t i = 0; i < text.size(); ++i)
    put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

void set_cursor(int row, int col) {
  State& s = st();
  s.cursor_row = std::clamp(row, 1, platform::kRows);
  s.cursor_col = std::clamp(col, 1, platform::kCols);
  s.cursor_visible = true;
  touch();
}

void hide_cursor() {
  st().cursor_visible = false;
  touch();
}

void beep() {
  if (st().sound && st().display) st().display->beep();
}

platform::DateTime today() {
  return st().clock ? st().clock->now() : platform::DateTime{};
}

int32_t clock_time() { return today().hundredths; }

}  // namespace screen
