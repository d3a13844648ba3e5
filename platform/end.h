// end.h: the one place where the program ends.
//
// The stop box, the run-time error of the file services and the normal end
// all finish through end_program(). app/main.cpp installs a handler that
// closes the files, puts the terminal back and exits; tests install one that
// records the code (and, for instance, throws a test-only exception).
#pragma once

namespace platform {

// `message` is empty at a normal end; otherwise it says why the program
// stopped, to be shown once the terminal is back to normal.
using EndHandler = void (*)(int exit_code, const char* message);

// Installs `handler`; nullptr restores the default (std::exit).
void set_end_handler(EndHandler handler);

// Ends the program with `exit_code` through the installed handler.
[[noreturn]] void end_program(int exit_code, const char* message = "");

}  // namespace platform
