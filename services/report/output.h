// output.h: sending report bytes to the printer, with the device-fault box.
//
// send() hands bytes to platform::printer() until all are taken. When the
// printer fails, the device-fault box asks the user: Retry sends the rest
// again, Ignore carries on as if it had been sent, Fail gives up on these
// bytes and posts the system's error number as the shared error code, Abort
// posts 71 and ends the program. end_job() does the same for the end of the
// print job (a spooler command that exits with an error, for instance).
#pragma once

#include <string_view>

namespace report {

// True when the bytes were sent or the user ignored the failure; false after
// Fail (the error code then holds the system's error number).
// text: bytes of stored text (Printer::write_text).
bool send(std::string_view bytes, bool text = false);
bool end_job();

// How many faults the user has answered with Fail or Ignore since the
// program started: each left part of a report unprinted.
uint64_t given_up_count();

}  // namespace report
