// fdio.h: writing a byte range to a descriptor, for the printer backends.
//
// write_all() writes bytes[done..] to fd, advancing `done`, and returns 0 or
// the errno of the failure. It retries interrupted and partial writes, and
// holds SIGPIPE back while it writes, so a reader that went away (a printer
// command that died, a FIFO with no reader) gives EPIPE, not the end of the
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::printer_io {

int write_all(int fd, std::span<const uint8_t> bytes, size_t& done);

}  // namespace platform::printer_io
