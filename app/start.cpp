// start.cpp: the program start: GEOSPAN, G_OPENFILES, G_OPENFILES2.
//
// GEOSPAN prepares the screen (white on black, blank), has the data file
// opened and runs the main menu; when the menu returns, so does GEOSPAN, and
// the entry point ends the program. G_OPENFILES2 opens one file, creating it
// when it does not exist and rebuilding its keys when a key file is missing,
// with a status text on row 25. Any other failure stops the program through
// the stop box, shown again after every Enter, until the user ends it.
#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/screen.h"

namespace {

// The stop box, for good: only its end keys leave it, by ending the program.
[[noreturn]] void stop_loop(const std::string& message) {
  for (;;) screen::stop_box(message);
}

std::string failure(const char* what, const std::string& name) {
  return std::string(what) + name + " - Error: " + ERROR();
}

}  // namespace

void G_OPENFILES2(data::File& f) {
  std::string file_name = data::NAME(f);
  file_name.resize(64, ' ');
  const std::string name = screen::clip_text(file_name);
  screen::show_text(25, 1, screen::center_text("OPENING FILE: " + name, 80));
  screen::flush();  // on the screen while the file opens
  data::OPEN(f);
  if (*ERROR() == '\0') return;
  switch (ERRORCODE()) {
    case data::kKeyFileMustBeRebuilt:
      screen::set_colour(0, 7);
      screen::show_text(25, 1, screen::center_text("REBUILDING KEY FILES FOR " + name, 80));
      screen::flush();  // the bar stands while the keys are rebuilt
      data::BUILD(f);
      if (*ERROR() != '\0') stop_loop(failure("Cannot Build ", name));
      screen::set_colour(7, 0);
      screen::blank_area(25, 1, 1, 80);
      return;
    case data::kFileNotFound:
      data::CREATE(f);
      if (*ERROR() != '\0') stop_loop(failure("Cannot Create ", name));
      return;
    default:
      stop_loop(failure("Cannot Open ", name));
  }
}

void G_OPENFILES() {
  G_OPENFILES2(DIST);
  screen::blank_area();
}

void GEOSPAN() {
  screen::set_colour(7, 0);
  screen::blank_area();
  G_OPENFILES();
  screen::set_colour();
  MAIN();
}
