// remove_on_signal.h: a file that goes when a signal ends the process.
//
// A command's output is written under a temporary name and renamed once
// complete; Ctrl-C, a kill or a closed terminal in between must not leave
// that temporary file behind (the next run would find it in its way).
// While a path is set, the signals that end a process (and the crash
// signals) remove it first and then end the process as they would have.
// A signal that was ignored when the first path was set stays ignored.
#pragma once

#include <string>

namespace platform {

// Sets the file to remove; "" sets none. The path is kept up to PATH_MAX
// bytes (a longer one is not removed by a signal).
void remove_on_signal(const std::string& path);

}  // namespace platform
