// number.h: numbers as text, for the screen's fields, the report's lines and
// the commands' files alike.
//
// A value is rounded to a number of decimals half away from zero on its text
// of 14 significant digits (what a double holds reliably), so that 1.005 with
// two decimals is 1.01 and 2.5 with none is 3, as a user reading the figures
// expects, rather than by the binary value's accident. Its text is a minus
// before a result other than zero, the whole part (at least one digit), with
// a comma before each group of three digits where the picture groups them,
// then the point and the decimals. A numeric picture (screen.h:
// format_number) also shows zero as a single 0, right-aligns the text after
// blanks and fills a field that the text does not fit with asterisks;
// round_to_field gives the double a field shows.
//
// An exact negative zero (-0.0, the degree of 0 of a position South or West)
// is "-0" in a picture with a sign ("-0.00" with two decimals), and 0 in one
// without (a distance) and in decimal_text.
#pragma once

#include <string_view>

#include "services/screen/screen.h"

namespace screen {

inline constexpr int kMaxDecimals = 15;
// The longest text of a number: a minus, the 309 digits of the largest
// double with a comma before each group of three, the point and
// kMaxDecimals decimals.
inline constexpr int kTextMax = 1 + 309 + 102 + 1 + kMaxDecimals;

// The plain text of `value` with `decimals` places ("-12.50", "0.00"), in
// `buf`; "nan", "inf" or "-inf" for a value that is not finite.
// REQUIRES: 0 <= decimals <= kMaxDecimals.
std::string_view decimal_text(double value, int decimals, char (&buf)[kTextMax]);

// What format_number gives, written in exactly max(pic.width, 0) bytes at
// `dst` with no string built: the report fills the fields of its lines so.
// REQUIRES: 0 <= pic.decimals <= kMaxDecimals.
void format_field(double value, const Picture& pic, char* dst);

}  // namespace screen
