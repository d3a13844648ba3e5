// globals.cpp: the shared variables and their initial values.
#include "app/globals.h"

#include <cstring>

// Holds the state the procedures pass to one another; MESSAGE is 30 blanks with no terminating
// zero, both initially and after reset_globals.
int16_t ACTION = 0;
char MESSAGE[30] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
int16_t PAGE_NO = 0;
int16_t LINE_NO = 0;

void reset_globals() {
  ACTION = 0;
  std::memset(MESSAGE, ' ', sizeof MESSAGE);
  PAGE_NO = 0;
  LINE_NO = 0;
}
