// end.cpp: the program end handler (see platform/end.h).
#include "platform/end.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
EndHandler g_handler = nullptr;
}

void set_end_handler(EndHandler handler) { g_handler = handler; }

void end_program(int exit_code, const char* message) {
  if (g_handler) g_handler(exit_code, message);
  if (message && *message) std::fprintf(stderr, "%s\n", message);
  // A handler that returns (rather than exiting or unwinding) still ends here.
  std::exit(exit_code);
}

}  // namespace platform
