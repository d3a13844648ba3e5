// lp_queue.h: what kind of print queue an lp command line prints to.
//
// A CUPS queue with a driver converts what it is given: text is read as
// UTF-8 and laid out on the page. A raw queue (no driver) hands the bytes
// to the printer as they are. The system says which through lpstat: the
// destination is the one -d names, else LPDEST or PRINTER, else the
// system default ("lpstat -d"); "lpstat -l -p DEST" shows a queue with a
// driver (here or on another server) with its interface, a PPD file, and a
// raw queue with none.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Whether `argv` is an lp command (lp, or a path ending in /lp).
bool is_lp_command(const std::vector<std::string>& argv);

// Whether the lp command line `argv` prints to a queue that converts text;
// false for a raw queue and when lpstat cannot tell (not installed, no
// such queue, no default), so that the bytes go as they always went.
bool lp_text_queue(const std::vector<std::string>& argv);

}  // namespace platform
