// number.h: numbers through a numeric picture, for report fields.
//
// A report formats two numbers per line, millions of them in a long run, so
// this gives exactly what screen::format_number gives, without its decimal
// text, in the common case: a picture without decimals and a value below
// 10^9 that is whole or clearly away from a half. Everything else is handed
// to screen::format_number itself.
#pragma once

#include <string>

#include "services/screen/screen.h"

namespace report {

// Writes `value` through `pic` (as screen::format_number would) into the
// pic.width bytes at `dst`. `scratch` holds the text on the long path.
void format_number(double value, const screen::Picture& pic, char* dst,
                   std::string& scratch);

}  // namespace report
