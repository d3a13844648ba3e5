// report.cpp: the distance report (RPT_NAME).
// Placeholder until the report lands: it returns at once.
#include "app/globals.h"

void RPT_NAME() {}
