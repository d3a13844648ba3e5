// terminal_file.h: whether a stream goes to a terminal.
#pragma once

#include <cstdio>

namespace platform {

// true when `f` writes to a terminal (a picture's bytes would be shown
// there as garbage, and its escape codes would work the terminal).
bool is_terminal(std::FILE* f);

}  // namespace platform
