// main.cpp: the program's entry point.
//
// Builds the real platform (terminal, system clock, POSIX files, printer),
// hands it to the services, runs GEOSPAN and ends the program.
#include "app/globals.h"
#include "platform/end.h"

int main() {
  GEOSPAN();
  platform::end_program(0);
}
