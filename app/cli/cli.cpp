// cli.cpp: the command dispatch, the usage text, the end handler, opening
// DIST for a command and writing an output file safely.
//
// The end handler is the one way a run-time error of the data services ends
// a command: it removes an output file's temporary file, writes the message
// to standard error and exits with the code given (255), touching no
// terminal. The files are left as the data services left them: a key file
// in use stays marked for a rebuild at the next open.
#include "app/cli/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli_map.h"
#include "app/dist.h"
#include "platform/charset/cp437.h"
#include "platform/end.h"
#include "platform/files/env.h"
#include "platform/files/remove_on_signal.h"
#include "platform/printer/charset_printer.h"
#include "platform/printer/printer.h"
#include "platform/printer/same_file.h"
#include "services/data/dat_format.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"

namespace cli {
namespace {

using platform::files::Mode;

constexpr const char* kVersion = "geospan, release " GEOSPAN_VERSION;

constexpr const char* kUsage =
    "usage: geospan [-C DIR]                     the screen program\n"
    "       geospan [-C DIR] export [FILE]       every pair as CSV (UTF-8), to FILE\n"
    "                                            or (no FILE, or -) standard output\n"
    "         --geojson                          as a GeoJSON map of lines instead\n"
    "         --geodesic                         CSV with a last column \"geodesic km\"\n"
    "                                            (WGS84)\n"
    "         --by name|distance                 in From name order (the default) or\n"
    "                                            the shortest first, zeros left out\n"
    "       geospan [-C DIR] map FILE.svg|FILE.png  the routes on a world map\n"
    "         --svg | --png                      the kind, for - (standard output)\n"
    "         --by name|distance                 as export\n"
    "         --width PIXELS                     the picture's width (default 1600)\n"
    "         --bounds W,S,E,N | fit             a region in degrees, or fitted to\n"
    "                                            the routes\n"
    "       geospan [-C DIR] import [--delimiter C] FILE\n"
    "                                            add the pairs of a CSV file\n"
    "                                            (- standard input); fields apart\n"
    "                                            by the header row's , or ; or C\n"
    "         --lookup                           fill empty positions from the places\n"
    "                                            by name (see geospan places)\n"
    "         --transliterate                    letters code page 437 lacks as\n"
    "                                            their plain letters (\"a\" for \"\u00e3\")\n"
    "       geospan places [--csv] NAME          the places NAME begins (own places\n"
    "                                            from GEOSPAN_PLACES, then cities)\n"
    "       geospan [-C DIR] add FROM TO         add a pair by place names\n"
    "       geospan [-C DIR] print [--to FILE]   the distance report, to\n"
    "                                            GEOSPAN_PRINTER or FILE (replaced;\n"
    "                                            - standard output)\n"
    "       geospan [-C DIR] check [--repair [--keep-copies]]\n"
    "                                            check DIST.DAT and its key files\n"
    "                                            (--repair: take lost pairs back\n"
    "                                            from DIST.K02, rebuild the key\n"
    "                                            files, then check; --keep-copies:\n"
    "                                            for a replaced DIST.DAT, keep the\n"
    "                                            pairs of DIST.K02 instead)\n"
    "       geospan --help | --version\n"
    "-C DIR works on the files in DIR instead of the current directory.\n"
    "Settings: GEOSPAN_PRINTER, GEOSPAN_PRINTER_CHARSET, GEOSPAN_SOUND,\n"
    "GEOSPAN_SYNC, GEOSPAN_ESCDELAY, GEOSPAN_CHARSET, GEOSPAN_PLACES, NO_COLOR\n"
    "(see geospan(1)).\n"
    "Exit codes: 0 done, 1 failed (the reason on standard error), 2 usage,\n"
    "255 a damaged file or a failed read or write of the data files.\n";

// The temporary file of the output file under way, for the end handler and
// the signals that end the process.
std::string g_temp;
// The directory the -C options named, as they named it ("" for none).
std::string g_directory;

void set_temp(const std::string& path) {
  g_temp = path;
  platform::remove_on_signal(path);
}
ErrorHook g_hook = nullptr;

[[noreturn]] void end_handler(int exit_code, const char* message) {
  static bool ending = false;
  static std::string first;  // the message of the error that ended the run
  if (ending) {  // a fault while marking the key files: the first one stands
    std::fprintf(stderr, "geospan: %s\n", first.c_str());
    std::fflush(nullptr);
    std::_Exit(255);
  }
  ending = true;
  first = message ? message : "";
  if (!g_temp.empty()) data::env()->unlink(g_temp);
  if (exit_code == 0) data::CLOSE(DIST);
  if (exit_code != 0 && g_hook) {
    const int hooked = g_hook(first.c_str());
    if (hooked >= 0) {
      exit_code = hooked;
      first.clear();
    }
  }
  // A damaged key page met through a read-only open: marked, as the screen
  // program's open for changes marks it, so that the next open rebuilds.
  if (!first.empty() && ERRORCODE() == data::kInvalidKeyFile && !remedy_for(first).empty())
    data::mark_keys_for_rebuild(DIST);
  if (!first.empty()) {
    std::fprintf(stderr, "geospan: %s\n", first.c_str());
    const std::string remedy = remedy_for(first);
    if (!remedy.empty()) std::fprintf(stderr, "geospan: %s\n", remedy.c_str());
  }
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

// "geospan (process 1234)" for the process that holds the lock on path, from
// /proc/locks and /proc/PID/comm; empty when it cannot be told.
std::string lock_holder(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "";
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string n, kind, mode, access, pid, where;
    words >> n >> kind >> mode >> access >> pid >> where;
    if (where != want || pid.empty() || pid == "-1") continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return (name.empty() ? "a program" : shown(name)) + " (process " + pid + ")";
  }
  return "";
}

// Whether an output would land on the data file or a key file (and so
// replace it by its rename, or append to it): the path itself or the
// temporary file written beside it. Compared by the file the paths name,
// so that another spelling (".//DIST.DAT", "sub/../DIST.DAT") or a link is
// caught as well.
bool names_a_data_file(const std::string& path, bool temp_too) {
  for (const std::string& d : data_file_paths()) {
    if (platform::same_file(path, d)) return true;
    if (temp_too && platform::same_file(path + ".tmp", d)) return true;
  }
  return false;
}

// The first bytes of every data file and key file (their signatures, see
// services/data/dat_format.h and keys/key_page.h).
const std::vector<std::string> kFileHeads = {"\x89" "DAT\r\n\x1a\n", "\x89" "KEY\r\n\x1a\n"};

// Whether path is a regular file that starts as a data file or a key file
// does, whatever its name or directory (another directory's DIST.DAT, a
// copy kept under another name).
bool holds_geospan_file(const std::string& path) {
  return platform::starts_with_one_of(path, kFileHeads);
}

// Whether a command may write to path (a file it replaces, or a printer
// file it writes): why not when it would land on a file of the data, this
// directory's or another's. The temporary file beside it counts as well
// when `temp_too`.
Status check_output(const std::string& path, bool temp_too) {
  if (names_a_data_file(path, temp_too)) return Status::Error("is a file of the data");
  if (std::error_code ec; std::filesystem::is_directory(path, ec))
    return Status::Error("is a directory");
  // A printer is a character device; a disk is never written to.
  if (std::error_code ec; std::filesystem::is_block_file(path, ec))
    return Status::Error("is a disk device");
  if (holds_geospan_file(path) || (temp_too && holds_geospan_file(path + ".tmp")))
    return Status::Error("is a geospan data or key file");
  return {};
}

int refuse_output(Streams io, const std::string& path, const Status& why) {
  std::fprintf(io.err, "geospan: %s %s; choose another name\n", shown(path).c_str(),
               why.message().c_str());
  return 1;
}

// Whether a command may write its output to `file`, or with none to the
// standard output, which the shell may have sent to a data or key file
// ("geospan export >> DIST.K01"): 0, or the exit code after the refusal.
int refuse_output_on_data(Streams io, const std::string* file) {
  if (file) {
    Status s = check_output(*file, true);
    return s.ok() ? 0 : refuse_output(io, *file, s);
  }
  Status s = check_output("/dev/stdout", false);
  if (s.ok()) return 0;
  std::fprintf(io.err, "geospan: the standard output %s; choose another output\n",
               s.message().c_str());
  return 1;
}

int refuse_printer(Streams io, const std::string& setting, const Status& why) {
  std::fprintf(io.err, "geospan: GEOSPAN_PRINTER=%s %s; choose another printer\n",
               shown(setting).c_str(), why.message().c_str());
  return 1;
}

// What is wrong with the command line, in one line, and where the usage
// is: the whole usage would push the line off a small terminal.
constexpr const char* kTryHelp = "Try 'geospan --help' for more information.\n";

int usage_error(Streams io, const std::string& what) {
  std::fprintf(io.err, "geospan: %s\n%s", shown(what).c_str(), kTryHelp);
  return 2;
}

// export [FILE] [--geojson] [--geodesic] [--by name|distance], in any order.
int export_command(const std::vector<std::string>& args, Streams io) {
  ExportOptions options;
  const std::string* file = nullptr;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--geojson") {
      options.geojson = true;
    } else if (a == "--geodesic") {
      options.geodesic = true;
    } else if (a == "--by") {
      if (i + 1 == args.size()) return usage_error(io, "--by takes name or distance");
      const std::string& order = args[++i];
      if (order != "name" && order != "distance")
        return usage_error(io, "--by takes name or distance, not \"" + order + "\"");
      options.by_distance = order == "distance";
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error(io, "export has no option \"" + a + "\"");
    } else if (file) {
      return usage_error(io, "export takes at most a file name");
    } else {
      file = &a;
    }
  }
  if (options.geojson && options.geodesic)
    return usage_error(io, "--geodesic is for the CSV; the GeoJSON holds geodesic_km");
  if (file && *file == "-") file = nullptr;  // "-" is the standard output
  if (int refused = refuse_output_on_data(io, file)) return refused;
  return export_pairs(file, io, options);
}

}  // namespace

int enter_directories(int argc, char** argv, std::FILE* err) {
  int i = 1;
  while (i < argc && std::strcmp(argv[i], "-C") == 0) {
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      std::fprintf(err, "geospan: -C needs a directory\n%s", kTryHelp);
      return -2;
    }
    std::error_code ec;
    std::filesystem::current_path(argv[i + 1], ec);
    if (ec) {
      std::fprintf(err, "geospan: cannot work in %s: %s\n", shown(argv[i + 1]).c_str(),
                   ec.message().c_str());
      return -1;
    }
    const std::string dir = argv[i + 1];
    g_directory = g_directory.empty() || dir[0] == '/' ? dir : g_directory + "/" + dir;
    i += 2;
  }
  return i;
}

std::string working_directory() {
  return g_directory.empty() ? "the current directory" : shown(g_directory);
}

int run(int argc, char** argv, platform::Clock* clock, Streams io) {
  const int first = enter_directories(argc, argv, io.err);
  if (first < 0) return -first;
  std::vector<std::string> args(argv + first, argv + argc);
  if (args.empty()) return usage_error(io, "no command");
  for (const std::string& a : args)  // "" names no file and is no value
    if (a.empty()) return usage_error(io, "an empty argument (a name cannot be empty)");
  const std::string& cmd = args[0];
  const size_t n = args.size();
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    if (n != 1) return usage_error(io, "--help takes no arguments");
    std::fputs(kUsage, io.out);
    return 0;
  }
  if (cmd == "--version") {
    if (n != 1) return usage_error(io, "--version takes no arguments");
    std::fprintf(io.out, "%s\n", kVersion);
    return 0;
  }
  // An argument starting with '-' is an option: only those named below;
  // "-" alone is the standard input or output.
  auto option = [](const std::string& a) { return a.size() > 1 && a[0] == '-'; };
  if (cmd == "export") return export_command(args, io);
  if (cmd == "map") {
    MapOptions options;
    const std::string wrong = read_map_options(args, &options);
    if (!wrong.empty()) return usage_error(io, wrong);
    if (int refused =
            refuse_output_on_data(io, options.file.empty() ? nullptr : &options.file))
      return refused;
    return draw_map(options, io);
  }
  if (cmd == "import") {
    // Options before or after the file, as export takes them.
    ImportOptions options;
    const std::string* file = nullptr;
    for (size_t at = 1; at < n; ++at) {
      const std::string& a = args[at];
      if (a == "--transliterate") {
        options.transliterate = true;
      } else if (a == "--lookup") {
        options.lookup = true;
      } else if (a == "--delimiter") {
        if (at + 1 == n || args[at + 1].size() != 1 ||
            static_cast<unsigned char>(args[at + 1][0]) >= 0x80 ||
            std::strchr("\"\r\n", args[at + 1][0]))
          return usage_error(io, "--delimiter takes one ASCII character (a byte), no "
                                 "quote or line end");
        options.delimiter = args[++at][0];
      } else if (option(a)) {
        return usage_error(io, "import has no option \"" + a + "\"");
      } else if (file) {
        return usage_error(io, "import takes one file name");
      } else {
        file = &a;
      }
    }
    if (!file) return usage_error(io, "import takes one file name");
    return import_pairs(*file, options, io);
  }
  if (cmd == "print") {
    if (platform::print_charset_setting_unknown()) {
      std::fprintf(io.err, "geospan: GEOSPAN_PRINTER_CHARSET=%s is neither cp437 nor utf8\n",
                   shown(std::getenv("GEOSPAN_PRINTER_CHARSET")).c_str());
      return 1;
    }
    if (n == 1) {
      const std::string setting = platform::printer_setting();
      if (setting[0] == '|' && setting.find_first_not_of(" \t", 1) == std::string::npos)
        return refuse_printer(io, setting, Status::Error("names no command"));
      if (setting[0] != '|')
        if (Status s = check_output(setting, false); !s.ok())
          return refuse_printer(io, setting, s);
      return print_report(nullptr, false, clock, io);
    }
    if (n == 3 && args[1] == "--to") {
      const bool to_stdout = args[2] == "-";
      if (int refused = refuse_output_on_data(io, to_stdout ? nullptr : &args[2]))
        return refused;
      return print_report(to_stdout ? nullptr : &args[2], to_stdout, clock, io);
    }
    return usage_error(io, "print takes nothing or --to FILE");
  }
  if (cmd == "places") {
    bool as_csv = false;
    const std::string* query = nullptr;
    for (size_t i = 1; i < n; ++i) {
      const std::string& a = args[i];
      if (a == "--csv") as_csv = true;
      else if (option(a) || query) return usage_error(io, "places takes [--csv] and one name");
      else query = &args[i];
    }
    if (!query) return usage_error(io, "places takes [--csv] and one name");
    return places_command(*query, as_csv, io);
  }
  if (cmd == "add") {
    if (n != 3 || option(args[1]) || option(args[2]))
      return usage_error(io, "add takes two place names, FROM and TO");
    return add_command(args[1], args[2], io);
  }
  if (cmd == "check") {
    if (n == 1) return check_files(false, io);
    if (n == 2 && args[1] == "--repair") return check_files(true, io);
    if (n == 3 && args[1] == "--repair" && args[2] == "--keep-copies")
      return check_files(true, io, true);
    return usage_error(io, "check takes nothing or --repair");
  }
  return usage_error(io, "unknown command or option \"" + cmd + "\"");
}

void set_error_hook(ErrorHook hook) { g_hook = hook; }

std::string remedy_for(std::string_view message) {
  for (const std::string& path : data_file_paths())
    if (path != data::NAME(DIST) && message.find(": " + path + ": ") != std::string_view::npos)
      return "the key files are derived from " + data::NAME(DIST) +
             ": \"geospan check --repair\" rebuilds them";
  if (message.find(": " + data::NAME(DIST) + ": cut short: ") != std::string_view::npos)
    return "\"geospan check --repair\" takes the lost pairs back from the record copies "
           "in the name key where they are intact";
  const std::string record = ": " + data::NAME(DIST) + ": record ";
  const size_t at = message.find(record);
  if (at != std::string_view::npos && message.find(" is damaged", at) != std::string_view::npos)
    return "only that record is damaged; nothing else is lost. \"geospan check --repair\" "
           "takes it back from its record copy in the name key where that is intact, "
           "else sets it aside (its bytes stay in " + data::NAME(DIST) + ")";
  if (message.find(": " + data::NAME(DIST) + ": not a data file or its header is damaged") !=
      std::string_view::npos)
    return "\"geospan check --repair\" rebuilds the header from the name key where that "
           "holds the copies of its pairs";
  return "";
}

namespace {

// Characters that change how the text around them shows without showing
// themselves: the direction marks, embeddings, overrides and isolates,
// the invisible separators and joiners, and the byte order mark.
bool is_invisible_format(char32_t u) {
  return u == 0x061C || (u >= 0x200B && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) ||
         (u >= 0x2060 && u <= 0x2069) || u == 0xFEFF;
}

}  // namespace

std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char u) {
    out += "\\x";
    out += kHex[u >> 4];
    out += kHex[u & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char32_t wide = 0;
    size_t len = 0;
    if (u < 0x20 || u == 0x7f) {
      escape(u);
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else if ((len = charset::utf8_decode(text, i, &wide)) == 0) {
      escape(u);  // not UTF-8: a byte an 8-bit terminal may take as a control
    } else if (wide < 0xa0) {
      escape(u);
      escape(next);
      ++i;
    } else if (is_invisible_format(wide)) {
      char code[12];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(wide));
      out += code;
      i += len - 1;
    } else {
      out.append(text.substr(i, len));
      i += len - 1;
    }
  }
  return out;
}

std::string excerpt(std::string_view text) {
  constexpr size_t kMost = 40;
  if (text.size() <= kMost) return std::string(text);
  size_t n = kMost;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return std::string(text.substr(0, n)) + "...";
}

void protect_data_files() {
  platform::protect_files(data_file_paths());
  platform::protect_heads(kFileHeads);
}

std::vector<std::string> data_file_paths() {
  std::vector<std::string> paths{data::NAME(DIST)};
  for (int k = 1; k <= DIST_DECL.key_count; ++k)
    paths.push_back(data::key_path(paths[0], k));
  return paths;
}

int main(int argc, char** argv, platform::Clock* clock) {
  platform::set_end_handler(end_handler);
  protect_data_files();
  int code = run(argc, argv, clock);
  std::fflush(nullptr);
  return code;
}

std::string open_failure(const char* what) {
  const int code = ERRORCODE();
  const std::string text = ERROR();
  const std::string name = data::NAME(DIST);  // posts 0
  switch (code) {
    case data::kFileNotFound:  // or one of 0 bytes, which holds no header
      if (data::env()->exists(name))
        return name + " in " + working_directory() + " is empty (0 bytes)";
      return name + " not found in " + working_directory();
    case data::kFileOpenedReadOnly:
      return name + " may not be written (a read-only file system, or no permission to "
             "write it): " + what + " " + name + " - Error: " + text;
    case data::kAccessDenied: {
      if (data::access_refusal() != 0 && data::access_refusal() != EWOULDBLOCK)
        return name + " or its directory may not be written (" +
               std::strerror(data::access_refusal()) + "): " + what + " " + name +
               " - Error: ACCESS DENIED";
      const std::string holder = lock_holder(name);
      if (!holder.empty())
        return name + " is in use by " + holder + ": " + what + " " + name +
               " - Error: ACCESS DENIED";
      return name + " is in use by another program (or may not be opened): " +
             what + " " + name + " - Error: ACCESS DENIED";
    }
    default: break;
  }
  return std::string(what) + " " + name + " - Error: " + text;
}

std::string build_failure() {
  // BUILD writes each key file under a temporary name beside DIST.DAT and
  // renames it: denied, that is the directory refusing new files.
  if (ERRORCODE() == data::kAccessDenied)
    return "cannot rebuild the key files of " + data::NAME(DIST) +
           ": the directory may not be written (ACCESS DENIED)";
  return open_failure("Cannot Build");
}

int say_failure(const Status& failure, Streams io) {
  std::fprintf(io.err, "geospan: %s\n", failure.message().c_str());
  return 1;
}

namespace {

Status rebuild_keys(Streams io) {
  std::fprintf(io.err, "geospan: rebuilding key files for %s\n",
               data::NAME(DIST).c_str());
  data::BUILD(DIST);
  if (ERRORCODE() == 0) return {};
  Status s = Status::Error(build_failure());
  data::CLOSE(DIST);
  return s;
}

Status refuse(const char* what) {
  Status s = Status::Error(open_failure(what));
  data::CLOSE(DIST);
  return s;
}

}  // namespace

Status open_for_reading(Streams io) {
  data::OPEN_READ_ONLY(DIST);
  if (ERRORCODE() == 0) return {};
  if (ERRORCODE() != data::kKeyFileMustBeRebuilt) return refuse("Cannot Open");
  // The key files must be rebuilt, which needs the files writable.
  data::CLOSE(DIST);
  data::OPEN(DIST);
  if (ERRORCODE() == 0) return {};  // rebuilt in between
  if (ERRORCODE() == data::kFileOpenedReadOnly) {
    const std::string why = open_failure("Cannot Open");  // before NAME posts 0
    Status s = Status::Error("the key files of " + data::NAME(DIST) +
                             " must be rebuilt first, but " + why);
    data::CLOSE(DIST);
    return s;
  }
  if (ERRORCODE() != data::kKeyFileMustBeRebuilt) return refuse("Cannot Open");
  return rebuild_keys(io);
}

Status open_for_changes(Streams io) {
  data::OPEN(DIST);
  switch (ERRORCODE()) {
    case data::kOk: return {};
    case data::kKeyFileMustBeRebuilt: return rebuild_keys(io);
    case data::kFileNotFound:
      data::CREATE(DIST);
      if (ERRORCODE() == 0) return {};
      return refuse("Cannot Create");
    default: return refuse("Cannot Open");
  }
}

uint32_t slot_count() {
  platform::files::Env* env = data::env();
  int fd = -1;
  uint64_t size = 0;
  if (env->open(data::NAME(DIST), Mode::kRead, &fd)) return 0;
  data::Tail tail;
  int e = env->size(fd, &size);
  if (!e)
    e = data::read_tail(env, fd, size,
                        data::DataGeometry(DIST_DECL.record_length), &tail);
  env->close(fd);
  return e ? 0 : tail.slots + (tail.torn ? 1 : 0);
}

bool is_stream_path(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

// --- OutputFile -------------------------------------------------------------

namespace {

// The name a symbolic link (and a link to a link) leads to, made or not:
// an output is written through a link, which stays as the user made it.
std::string through_links(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p.string();
}

}  // namespace

OutputFile::OutputFile(std::string path)
    : path_(through_links(path)), temp_(path_ + ".tmp") {}

OutputFile::~OutputFile() {
  platform::files::Env* env = data::env();
  if (fd_ >= 0) env->close(fd_);
  if (created_ && !committed_) env->unlink(temp_);
  if (g_temp == temp_) set_temp("");
}

// A FILE.tmp already there is not ours (another geospan writing the same
// FILE, or a file of the user's): it is left as it is and the output fails.
int OutputFile::create() {
  const int e = data::env()->open(temp_, Mode::kCreateNew, &fd_);
  if (e) return e;
  set_temp(temp_);
  created_ = true;
  // The file it replaces keeps its permissions (a private CSV stays
  // private); the temporary file is changed only if it is not a link.
  struct stat st{};
  if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ::fchmodat(AT_FDCWD, temp_.c_str(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW);
  return 0;
}

std::string OutputFile::create_failure(int e) const {
  if (e == EEXIST)
    return shown(temp_) + " is there already: a run that was stopped left it, or another "
           "command is writing " + shown(path_) + " now; remove it once none is, and try again";
  return "cannot write " + shown(temp_) + ": " + std::strerror(e);
}

int OutputFile::write(const std::string& bytes) {
  if (bytes.empty()) return 0;
  int e = data::env()->pwrite(fd_, bytes.data(), bytes.size(), at_);
  if (!e) at_ += bytes.size();
  return e;
}

int OutputFile::commit() {
  platform::files::Env* env = data::env();
  if (fd_ < 0) return EBADF;  // never created
  // A file replaced keeps its mode.
  int e = env->copy_mode(fd_, path_);
  if (!e) e = env->sync(fd_);
  env->close(fd_);
  fd_ = -1;
  if (!e) e = env->rename(temp_, path_);
  if (!e) committed_ = true;
  if (!e) env->sync_dir(path_);
  if (g_temp == temp_) set_temp("");
  return e;
}

}  // namespace cli
