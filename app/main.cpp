// main.cpp: the program's entry point.
//
// Builds the real platform (the terminal, the system clock; the POSIX files
// and the printer are the services' defaults), hands it to the services,
// runs GEOSPAN and ends the program. Every end, normal or not, goes through
// end_handler(): the last screen is shown, the files are closed when the end
// is an orderly one, the terminal is put back and the exit code returned.
// With arguments it runs a command-line companion instead (app/cli.h), which
// opens no terminal. "-C DIR" before them (or alone) works in DIR.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/cli/cli.h"
#include "app/dist.h"
#include "app/globals.h"
#include "platform/end.h"
#include "platform/printer/same_file.h"
#include "platform/terminal/terminal.h"
#include "services/screen/screen.h"

namespace {

void end_handler(int exit_code, const char* message) {
  static bool ending = false;
  if (!ending) {
    ending = true;
    screen::flush();
    // A run-time error (255) leaves the files as they are: their key files
    // stay marked for a rebuild at the next start.
    if (exit_code == 0) data::CLOSE(DIST);
  }
  terminal::terminal_restore_for_exit();
  if (message && *message) {
    std::fprintf(stderr, "%s\n", message);
    const std::string remedy = cli::remedy_for(message);
    if (!remedy.empty()) std::fprintf(stderr, "%s\n", remedy.c_str());
  }
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit then fails with EFBIG, which every
  // command and the screen program report as a failed write (a load undone,
  // the terminal put back, the message shown), instead of the process being
  // killed in the middle of a write.
  std::signal(SIGXFSZ, SIG_IGN);
  const int first = cli::enter_directories(argc, argv, stderr);
  if (first < 0) return -first;
  if (cli::wants_command(argc, first)) {
    argv[first - 1] = argv[0];  // the command's words after the -C options
    return cli::main(argc - first + 1, argv + first - 1, &terminal::system_clock());
  }
  std::string error;
  if (!terminal::Terminal::can_show(&error)) {
    std::fprintf(stderr, "geospan: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<terminal::Terminal> term = terminal::Terminal::open(&error);
  if (!term) {  // no terminal to open (cron, ssh without -t): a refusal
    std::fprintf(stderr, "geospan: %s\n", error.c_str());
    return 1;
  }
  screen::init(term.get(), term.get(), &terminal::system_clock());
  screen::set_monochrome(term->monochrome());
  platform::set_end_handler(end_handler);
  cli::protect_data_files();  // never a printer's file
  GEOSPAN();
  platform::end_program(0);
}
