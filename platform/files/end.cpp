// end.cpp: the program end handler (see platform/end.h).
#include "platform/end.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
EndHandler g_handler = nullptr;
EndStep g_step = nullptr;
}

void set_end_handler(EndHandler handler) { g_handler = handler; }

void set_end_step(EndStep step) { g_step = step; }

void end_program(int exit_code, const char* message) {
  if (EndStep step = g_step) {
    g_step = nullptr;
    step();
  }
  if (g_handler) g_handler(exit_code, message);
  if (message && *message) std::fprintf(stderr, "%s\n", message);
  // A handler that returns (rather than exiting or unwinding) still ends here.
  std::exit(exit_code);
}

}  // namespace platform
