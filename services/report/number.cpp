// number.cpp: format_number for report fields (see number.h).
//
// Why the short path agrees with screen::format_number: that one writes the
// value with 14 significant digits and rounds that text half away from zero.
// Below 10^9 the text differs from the value by at most 5e-6, so both round
// to the same whole number unless the fraction lies within that of a half;
// such values (and whole numbers are exact anyway) take the long path.
#include "services/report/number.h"

#include <cmath>
#include <cstring>

namespace report {
namespace {

constexpr double kLimit = 1e9;
constexpr double kNearHalf = 1e-5;

// The short path: false when the value needs the long one.
bool format_short(double value, const screen::Picture& pic, char* dst) {
  double a = value < 0 ? -value : value;
  if (pic.type != screen::Picture::kNumber || pic.decimals != 0 || !(a < kLimit))
    return false;
  auto whole = static_cast<unsigned long>(a);  // below 10^9: the floor, exactly
  double frac = a - static_cast<double>(whole);
  double off_half = frac > 0.5 ? frac - 0.5 : 0.5 - frac;
  if (frac != 0 && off_half <= kNearHalf) return false;
  unsigned long r = whole + (frac > 0.5 ? 1 : 0);
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  for (int in_group = 0;; ++in_group) {
    if (in_group == 3) {
      if (pic.grouped) *--p = ',';
      in_group = 0;
    }
    *--p = static_cast<char>('0' + r % 10);
    r /= 10;
    if (r == 0) break;
  }
  if (value < 0 && p[0] != '0') *--p = '-';
  int len = static_cast<int>(end - p);
  int width = pic.width < 0 ? 0 : pic.width;
  if (len > width) {
    std::memset(dst, '*', width);
  } else {
    std::memset(dst, ' ', width - len);
    std::memcpy(dst + width - len, p, len);
  }
  return true;
}

}  // namespace

void format_number(double value, const screen::Picture& pic, char* dst,
                   std::string& scratch) {
  if (format_short(value, pic, dst)) return;
  scratch = screen::format_number(value, pic);
  int width = pic.width < 0 ? 0 : pic.width;
  size_t n = scratch.size() < static_cast<size_t>(width) ? scratch.size() : width;
  std::memset(dst, ' ', width - n);
  std::memcpy(dst + width - n, scratch.data() + scratch.size() - n, n);
}

}  // namespace report
