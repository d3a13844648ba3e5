// number.h: the two paths behind format_number and round_to_field.
//
// The exact path writes the value with 14 significant digits and rounds that
// decimal text half away from zero on the first dropped digit. The short path
// rounds the binary value scaled by 10^decimals directly, and declines (returns
// false) wherever that could differ from the exact path: a scaled value of
// 10^9 or more, a fraction within 1e-5 of a half, more than 9 decimals, and
// anything not finite. format_number and round_to_field try the short path
// first; tests hold the two paths equal. A caller that fills fixed fields of
// its own (the report's lines) calls format_into, which gives what
// format_number gives straight into the field's bytes.
#pragma once

#include <string>

#include "services/screen/screen.h"

namespace screen::numbers {

std::string format_exact(double value, const Picture& pic);
double round_exact(double value, int decimals);

// Writes exactly max(pic.width, 0) bytes at `dst` and returns true, or returns
// false with `dst` untouched.
bool format_short(double value, const Picture& pic, char* dst);
// Stores the field's value in `*out` and returns true, or returns false.
bool round_short(double value, int decimals, double* out);

// Writes exactly max(pic.width, 0) bytes at `dst`: the text format_number
// gives, with no string built. Where the short path declines, the 14-digit
// text is rounded as a whole number of its digits; only a field text beyond
// 32 bits (or more than 9 decimals, or a value not finite) goes through
// format_exact.
void format_into(double value, const Picture& pic, char* dst);

}  // namespace screen::numbers
