// text.cpp: the stock text variable and the text helpers.
#include <algorithm>

#include "services/screen/screen.h"

namespace screen {

std::string TextVar::text() const { return std::string(buf_, len_); }

void TextVar::set_text(std::string_view s) {
  // The buffer keeps its fixed length: longer text is cut to len_, shorter text is filled up with
  // blanks, so no old bytes remain.
  int n = std::min(static_cast<int>(s.size()), len_);
  std::copy_n(s.data(), n, buf_);
  std::fill(buf_ + n, buf_ + len_, ' ');
}

std::string clip_text(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string center_text(std::string_view text, int width) {
  size_t first = text.find_first_not_of(' ');
  std::string core = first == std::string_view::npos ? std::string()
                                                     : clip_text(text.substr(first));
  int len = static_cast<int>(core.size());
  // An odd blank goes to the left: "ab" in width 5 has margin (5 - 2 + 1) / 2 = 2 and gives "  ab
  // ". Text wider than the field would make the margin negative, hence the floor of 0.
  int margin = std::max(0, (width - len + 1) / 2);
  std::string out(margin, ' ');
  out += core;
  if (width < 0) width = 0;
  // Pads on the right, or cuts text that is too wide.
  out.resize(width, ' ');
  return out;
}

}  // namespace screen
