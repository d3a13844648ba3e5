// list.cpp: the distance list by "From" location (SHO_NAME).
// Placeholder until the list lands: it returns at once.
#include "app/globals.h"

void SHO_NAME() {}
