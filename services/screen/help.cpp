// help.cpp: the help window that F1 shows over a screen.
//
// A framed window, centred, in its own colours whatever colour override is
// in force: the title centred on its first row, then the lines of the help
// text, then the prompt. The cells under it are saved first and put back
// when a key closes it.
#include <algorithm>
#include <vector>

#include "services/screen/state.h"

namespace screen::internal {
namespace {

constexpr int kBoxAttr = 0x70;    // black on light grey
constexpr int kTitleAttr = 0x71;  // blue on light grey
constexpr std::string_view kPrompt = "Press any key to go back";

void put_text(int row, int col, std::string_view text, int attr) {
  for (size_t i = 0; i < text.size(); ++i)
    put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), mono(attr));
}

}  // namespace

bool show_help() {
  State& g = st();
  if (!any_open() || top().desc->help.empty()) return false;
  std::vector<std::string_view> lines;
  std::string_view help = top().desc->help;
  for (size_t start = 0; start <= help.size();) {
    size_t end = help.find('\n', start);
    if (end == std::string_view::npos) end = help.size();
    lines.push_back(help.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(kPrompt);
  size_t widest = 0;
  for (std::string_view l : lines) widest = std::max(widest, l.size());
  const int cols = std::min(platform::kCols, static_cast<int>(widest) + 4);
  const int rows = std::min(platform::kRows, static_cast<int>(lines.size()) + 2);
  const int top_row = (platform::kRows - rows) / 2 + 1, left = (platform::kCols - cols) / 2 + 1;

  std::vector<platform::Cell> under;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) under.push_back(cell(top_row + r, left + c));
  const bool cursor_visible = g.cursor_visible;

  for (int r = 0; r < rows; ++r) {
    const bool edge = r == 0 || r == rows - 1;
    const uint8_t side = edge ? (r == 0 ? 201 : 200) : 186, end = edge ? (r == 0 ? 187 : 188) : 186;
    put(top_row + r, left, side, mono(kBoxAttr));
    for (int c = 1; c < cols - 1; ++c) put(top_row + r, left + c, edge ? 205 : ' ', mono(kBoxAttr));
    put(top_row + r, left + cols - 1, end, mono(kBoxAttr));
  }
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < rows - 2; ++i) {
    const std::string_view l = lines[i].substr(0, static_cast<size_t>(cols - 4));
    const bool centred = i == 0 || i + 1 == lines.size();
    const int col = centred ? left + (cols - static_cast<int>(l.size())) / 2 : left + 2;
    put_text(top_row + 1 + static_cast<int>(i), col, l, i == 0 ? kTitleAttr : kBoxAttr);
  }
  hide_cursor();

  // Any key closes it; mouse events are dropped.
  while (poll(-1) == 0 && g.keyboard) {}
  g.lookahead = 0;

  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) cell(top_row + r, left + c) = under[r * cols + c];
  g.cursor_visible = cursor_visible;
  touch();
  return true;
}

}  // namespace screen::internal
