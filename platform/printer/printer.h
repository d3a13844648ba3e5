// printer.h: the printer, as the report service sees it.
//
// geospan prints to "the standard printer device". Here that is whatever the
// setting GEOSPAN_PRINTER names:
//
//   GEOSPAN_PRINTER=/path/file        bytes appended to that file (created
//                                     when missing)
//   GEOSPAN_PRINTER=/dev/usb/lp0      bytes written to that device (a device
//                                     under /dev/ is never created)
//   GEOSPAN_PRINTER='|cmd arg ...'    cmd run directly (no shell; the words
//                                     split on blanks), its standard input
//                                     receiving the bytes; its output goes
//                                     to /dev/null, its error output is
//                                     kept for fault_detail()
//   unset or empty                    as '|lp -o raw': the system spooler
//
// A print job is everything written between two finish() calls. A failure is
// an errno value, never an exception and never a crash: a file that cannot be
// opened, a full disk, a device that refuses writes, a command that cannot be
// started, dies early or exits with a non-zero status (reported as EIO).
// After a failure the same call may simply be made again (the user's
// "Retry"): a write goes on from the first byte not taken, and a command
// that failed is started afresh and given the whole job again.
//
// Raw output means the bytes reach the printer unchanged. Files and pipes
// pass bytes unchanged anyway; on a terminal device (a serial printer) raw
// mode turns off the output translation (CR/LF mapping) while it is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class Printer {
 public:
  virtual ~Printer() = default;

  // Sends bytes[done..] and advances `done` past every byte taken. Returns 0
  // once done == bytes.size(), else the errno of the failure; calling again
  // with the same bytes and `done` retries from there.
  virtual int write(std::span<const uint8_t> bytes, size_t& done) = 0;

  // Ends the job: a file or device is closed, a command's input is closed
  // and its exit awaited. 0, or the errno of the failure; calling again
  // retries (a command is run again with the whole job).
  virtual int finish() = 0;

  // Drops the current job without sending more of it (the user chose not to
  // retry a failed finish()). The next write starts a new job.
  virtual void abandon() = 0;

  // Switches between raw output (bytes unchanged) and normal output.
  virtual void set_raw(bool on) = 0;
  virtual bool raw() const = 0;

  // How many bytes are worth collecting before a write. 0, for a printer a
  // user watches (a device, a command), means: send each page as it ends,
  // so that a fault shows at once and costs at most one page. A regular
  // file takes large blocks.
  virtual size_t block_size() const { return 0; }

  // Where in a block of the file the next byte taken lands: its offset in
  // the file past the last multiple of block_size() (0 when block_size() is
  // 0). A caller that collects large blocks ends its writes on the file's
  // block boundaries: the system's file cache takes a write that starts and
  // ends on them whole, and one that ends inside a page makes the next
  // share that page, which costs a third more time for the same bytes.
  virtual size_t block_phase() const { return 0; }

  // What the printer is, for messages: its path or its command line.
  virtual std::string name() const { return {}; }

  // What the printer said of its last failure in its own words: a
  // command's error output ("lp: Error - no default destination
  // available."), or that the command is not installed. Empty when it said
  // nothing, and after a success.
  virtual std::string fault_detail() const { return {}; }
};

// The printer the report service writes to. Until set_printer() is called
// (or after set_printer(nullptr)) it is the one GEOSPAN_PRINTER names, made
// on first use.
Printer& printer();
void set_printer(Printer* p);

// The printer a GEOSPAN_PRINTER value names (see the top of this file).
std::unique_ptr<Printer> make_printer(std::string_view setting);
// The printer for a regular file the caller has open as fd (kept open):
// written through fd alone, in the character set GEOSPAN_PRINTER_CHARSET chooses
// for a file. name is for messages.
std::unique_ptr<Printer> make_file_printer(std::string name, int fd);

// The setting in force: GEOSPAN_PRINTER, or "|lp -o raw" when unset/empty.
std::string printer_setting();

// The character set: a file or a device gets the report's code page 437
// bytes as they are, a command too unless it is lp printing to a queue
// that converts text, which gets UTF-8 (and no "-o raw"), and a terminal
// (a path such as /dev/stdout that names a pseudo-terminal or a console,
// not a serial line) gets UTF-8; see charset_printer.h and lp_queue.h.
// GEOSPAN_PRINTER_CHARSET chooses for them all.

}  // namespace platform
