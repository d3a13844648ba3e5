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
  double a = std::fabs(value);
  if (pic.type != screen::Picture::kNumber || pic.decimals != 0 || !(a < kLimit))
    return false;
  double whole = std::floor(a);
  double frac = a - whole;
  if (frac != 0 && std::fabs(frac - 0.5) <= kNearHalf) return false;
  unsigned long r = static_cast<unsigned long>(whole) + (frac > 0.5 ? 1 : 0);
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  int n = 0;
  do {
    if (pic.grouped && n > 0 && n % 3 == 0) *--p = ',';
    *--p = static_cast<char>('0' + r % 10);
    r /= 10;
    ++n;
  } while (r != 0);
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
