// report_pages.h: the distance report's pages made on other threads.
//
// To a printer that takes large blocks (a file) RPT_NAME prints its first
// pages line by line, then keeps the walk, the keyboard and the sends on
// its own thread and leaves the making of the pages to page makers, threads
// of their own: walk_ahead hands over the records of each page where they
// lie in the key leaves, a job is one block of the file (cut where the
// file's blocks fall, so that it goes to the printer as it is), and a maker
// makes the pages the block touches with a Report of its own (the same
// description, its own record buffer and page number), keeping the block's
// part of them. The bytes are those that one thread makes; a machine with
// few processors, a small file or a walk that cannot hand over its records
// prints line by line throughout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/report/report.h"

namespace dist_report {

// Full pages RPT_NAME prints line by line before the makers take over.
constexpr int kFirstPages = 16;

// How many page makers to start for a report to this printer (0: none).
int makers_wanted();

// Blocks handed to the printer as page makers' jobs since the program
// started (each made by a maker, or by the report's thread when no maker
// had taken it).
uint64_t blocks_made();

// Prints the pages that follow the first kFirstPages full ones, whose last
// footer is still to come, up to the page the walk ends in, and leaves r at
// its end with that page's footer to come: done is then 1 once the walk is
// at its end, else the record in the buffer is the next to print (the walk
// stopped handing over records). `start` is where in a block of the file
// the report's first byte went. `stop` is asked after each block sent;
// when it says so, the page under way is finished and false returned.
bool print_made_pages(report::Report& r, int makers, size_t start, int& done,
                      bool (*stop)());

}  // namespace dist_report
