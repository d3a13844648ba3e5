// globals.h: the procedures of geospan and the variables they share.
//
// The procedures call one another without parameters and return no value.
// They exchange data only through the DIST record buffer (app/dist.h), the
// shared variables below, the error code of the last file operation
// (services/data/status.h) and the screen.
#pragma once

#include <cstdint>

namespace data { class File; }

// Shared variables, given their initial values at program start.
extern int16_t ACTION;      // 1 add, 2 change, 3 delete; 0 once the form has written
extern char MESSAGE[30];    // the form's action message, blank-padded
extern int16_t PAGE_NO;     // the report's page number
extern int16_t LINE_NO;     // the report's line counter

void reset_globals();       // back to the initial values (tests use it)

// The procedures (app/start.cpp, menu.cpp, list.cpp, form.cpp, report.cpp).
void GEOSPAN();
void G_OPENFILES();
void G_OPENFILES2(data::File& F);   // opens and repairs one file, by reference
void MAIN();
void SHO_NAME();
void UPD_DIST();
void RPT_NAME();
