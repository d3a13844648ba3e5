// cli.h: the command-line companions of the screen program.
//
//   geospan                      the screen program (app/main.cpp)
//   geospan export [FILE]        every pair as CSV (standard output without
//                                FILE or with -)
//          [--geojson] [--geodesic] [--by name|distance]
//   geospan map FILE.svg|FILE.png  the routes on a world map (app/map/)
//   geospan import [--delimiter C] FILE
//                                adds the pairs of a CSV file (- standard input)
//   geospan print [--to FILE]    the distance report, to the printer or a file
//                                (- standard output)
//   geospan check [--repair]     checks DIST.DAT and its key files
//   geospan --help | --version
//
// "-C DIR" before any of them (the screen program too) works in DIR.
// Every command works on DIST.DAT in the current directory, takes its lock
// as the screen program does (and is refused while another program holds
// it), and talks to no terminal. Exit codes: 0 done, 1 a failure the
// command reports (missing file, file in use, bad row, printer fault, a
// check that finds a fault), 2 a command line it does not understand, 255
// a run-time error of the data services (the end handler's message).
//
// Invariants: DIST is closed when a command returns; a command writes a
// named output file only by renaming a complete temporary one over it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_status.h"

namespace platform { class Clock; }

namespace cli {

// Where a command writes its messages and its standard output.
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Whether the arguments name a command (anything after the program name
// and its -C options).
inline bool wants_command(int argc, int first = 1) { return argc > first; }

// Changes to the directory of each leading "-C DIR" of argv[1..]; returns
// the index of the first argument after them, or after a message on err
// -2 (a -C without a directory: a usage error) or -1 (one that cannot be
// entered).
int enter_directories(int argc, char** argv, std::FILE* err);

// Runs the command of argv[1..] (after its -C options); returns the exit
// code. `clock` is the one
// the screen services get while the report prints.
int run(int argc, char** argv, platform::Clock* clock, Streams io = {});

// The program's entry for a command: installs the end handler that writes
// the message to standard error and exits (no terminal to put back), then
// runs the command.
int main(int argc, char** argv, platform::Clock* clock);

// --- the commands (cli_export.cpp, cli_import.cpp, cli_print.cpp,
// cli_check.cpp); each gets its arguments after the command word ----------
struct ExportOptions {
  bool geojson = false;      // a GeoJSON FeatureCollection instead of CSV
  bool geodesic = false;     // the CSV's last column "geodesic km"
  bool by_distance = false;  // DIS:BY_DIST order instead of the name order
};
int export_pairs(const std::string* file, Streams io, ExportOptions options = {});
// Every pair in export's order into the record buffer, one visit() each,
// until visit() returns false (then false): by name DIS:BY_NAME1 and then
// the blank From names it leaves out in record order; by distance
// DIS:BY_DIST, which leaves out the zero distances. DIST open.
bool each_pair(bool by_distance, const std::function<bool()>& visit);
struct ImportOptions {
  char delimiter = 0;  // the fields' separator; 0: the header row's
  bool transliterate = false;  // letters code page 437 lacks as plain letters
  bool lookup = false;         // empty positions filled from the places by name
};
// print_report with `to_stdout` writes the report to the process's standard
// output (/dev/stdout).
int import_pairs(const std::string& file, ImportOptions options, Streams io);
int print_report(const std::string* file, bool to_stdout, platform::Clock* clock,
                 Streams io);
// keep_copies (with repair): for a DIST.DAT replaced by another data file,
// keep the pairs of the name key instead (the DIST.DAT there kept aside).
int check_files(bool repair, Streams io, bool keep_copies = false);
// The places whose name begins with QUERY, as a table or as CSV
// (app/cli/cli_places.cpp).
int places_command(const std::string& query, bool as_csv, Streams io);
// A pair added by place names, printed with its distance.
int add_command(const std::string& from, const std::string& to, Streams io);

// --- shared by the commands (cli.cpp) --------------------------------------

// Called by the end handler at a run-time error, before it exits: writes
// what the command has to say and returns the exit code to end with, or -1
// to leave the message and the code to the end handler. Set by a command
// for its duration (nullptr: none).
using ErrorHook = int (*)(const char* message);
void set_error_hook(ErrorHook hook);

// "1 pair", "0 pairs", "2 pairs": a count with its noun in the number it
// takes (`many` the plural, `one` the singular).
std::string count_of(uint64_t n, const char* one, const char* many);

// Where the files are, for a message: "the current directory", or the
// directory the -C options named ("a/b" for "-C a -C b").
std::string working_directory();

// Writes "geospan: " and the failure's message on io.err; returns 1, the
// exit code of a failure the command reports.
int say_failure(const Status& failure, Streams io);

// Opens DIST for reading (OPEN_READ_ONLY). Key files to rebuild are rebuilt
// first, as the screen program's start does (saying so on io.err). An error
// that says why, with DIST closed, when the file is missing, in use or
// cannot be opened.
Status open_for_reading(Streams io);
// Opens DIST for changes (OPEN), creating it when missing and rebuilding
// key files that need it, as the start does; an error as above.
Status open_for_changes(Streams io);
// The slots of DIST.DAT (live, deleted or damaged), from the tail of the
// file (data::read_tail), a damaged one after the records included.
uint32_t slot_count();
// The message for a failed OPEN, CREATE or BUILD of DIST: names the file and
// says what is wrong ("DIST.DAT is in use by another program", ...).
std::string open_failure(const char* what);

// Text from a file or the command line as a message shows it: every
// control character (C0, DEL, and C1 as UTF-8 encodes it) and every byte
// that is not UTF-8 (0x9B is CSI to an 8-bit terminal) as \xNN, so that
// nothing a cell holds reaches the terminal as a control sequence, and
// every invisible character that turns or hides the text around it (U+202E
// RIGHT-TO-LEFT OVERRIDE, U+FEFF, the other direction marks and
// separators) as \uNNNN.
std::string shown(std::string_view text);

// At most the first 40 bytes of text, cut before a character that would
// not fit and followed by "..." when cut, for a message that quotes a cell
// (which may be a megabyte long).
std::string excerpt(std::string_view text);

// The remedy for a run-time error: for one that names a key file (damaged,
// or made for another declaration) "... \"geospan check --repair\" rebuilds
// them"; for a data file cut short, that the same command takes the lost
// pairs back; else "".
std::string remedy_for(std::string_view message);

// DIST.DAT and its key files: never an output of a command or the printer.
std::vector<std::string> data_file_paths();
// Makes them, and every file that starts as a data or key file does,
// files no printer writes (platform::protect_files, protect_heads).
void protect_data_files();

// The message for a failed BUILD of DIST (ERRORCODE() still its code): a
// directory that refuses the new key files is said as such.
std::string build_failure();

// Whether path names something that is not a regular file: a device (a
// printer, /dev/null), a FIFO or the standard output's /dev/stdout. Output
// goes straight to such a path; a temporary file renamed over it would put
// a regular file in its place.
bool is_stream_path(const std::string& path);

// A file written under a temporary name beside its own and renamed over it
// once complete, through the data services' file backend. While one is
// under way the end handler removes the temporary file.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& temp_path() const { return temp_; }
  // The temporary file, open for writing once created (a descriptor of the
  // file backend, which for a command is the POSIX one): a printer writes
  // it through this, never by its name.
  int handle() const { return fd_; }
  // Creates the temporary file; an errno value or 0. A temporary file that
  // is there already is left alone (EEXIST): it may be another command's
  // output under way, or the user's own file.
  int create();
  // What a failed create() (errno e) tells the user.
  std::string create_failure(int e) const;
  // Appends bytes; an errno value or 0.
  int write(const std::string& bytes);
  // Puts the temporary file on the device and renames it to its name.
  int commit();

 private:
  std::string path_, temp_;
  int fd_ = -1;
  uint64_t at_ = 0;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace cli
