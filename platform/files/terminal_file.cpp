// terminal_file.cpp: see terminal_file.h.
#include "platform/files/terminal_file.h"

#include <unistd.h>

namespace platform {

bool is_terminal(std::FILE* f) {
  const int fd = f ? fileno(f) : -1;
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace platform
