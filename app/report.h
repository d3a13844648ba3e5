// report.h: the distance report's description, for whoever prints it.
//
// RPT_NAME (app/globals.h) is the procedure; this header lets a benchmark
// drive the same description line by line through the report service.
#pragma once

#include "services/report/report.h"

namespace dist_report {

// Group numbers of the distance report.
enum Group { kHeader = 1, kDetail = 2, kFooter = 3, kEndMark = 4 };

const report::ReportDesc& desc();

// Formats `km` and its miles into the detail line, as the fetch does.
void set_distances(report::Report& r, double km);

// RPT_NAME looks for Ctrl-Esc after the first line, after each line on which
// the report sent bytes to the printer, and otherwise after every
// kKeyCheckLines-th line.
constexpr int kKeyCheckLines = 256;

}  // namespace dist_report
