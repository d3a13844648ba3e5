// device_box.h: the device-fault box.
//
// When a device fails (the printer off-line, out of paper, a command that
// will not run), a framed box over whatever is on the screen names the
// device and the reason and waits for one of four keys:
//   R  "(R)etry  - After correcting error"
//   A  "(A)bort  - End this program!"
//   F  "(F)ail   - Return error to program"
//   I  "(I)gnore - Error is not important"
// Any other key beeps and is dropped. The screen under the box is restored
// before device_fault() returns.
#pragma once

#include <string>
#include <string_view>

namespace report {

enum class Answer { kRetry, kAbort, kFail, kIgnore };

// The reason shown for system error number `err`: "Printer off-line" (EIO),
// "Printer out of paper" (ENOSPC, EDQUOT), "Device not ready" (the device
// or command is missing, busy or not answering), else "General failure".
const char* fault_reason(int err);

// The first line of what the printer said of its last fault
// (Printer::fault_detail) in CP437; empty when it said nothing.
std::string fault_detail_line();

// Shows the box for `device` ("Printer ") and error `err`; returns the
// user's answer. With a fault handler installed, returns its answer instead
// and shows nothing.
Answer device_fault(std::string_view device, int err);

// Answers device faults in place of the box, for a run without a screen
// (the command-line print); nullptr brings the box back.
using FaultHandler = Answer (*)(std::string_view device, int err);
void set_fault_handler(FaultHandler handler);

// The Abort answer: posts 71 ("CRITICAL ERROR ABORT") and ends the program
// with exit code 255 and a message naming the device (with the printer's
// path or command), the reason and the system error.
[[noreturn]] void abort_program(std::string_view device, int err);

}  // namespace report
