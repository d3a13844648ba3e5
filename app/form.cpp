// form.cpp: the location pair form (UPD_DIST).
// Placeholder until the form lands: it returns at once.
#include "app/globals.h"

void UPD_DIST() {}
