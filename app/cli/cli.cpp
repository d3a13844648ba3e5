// cli.cpp: the command dispatch, the usage text, the end handler, opening
// DIST for a command and writing an output file safely.
//
// The end handler is the one way a run-time error of the data services ends
// a command: it removes an output file's temporary file, writes the message
// to standard error and exits with the code given (255), touching no
// terminal. The files are left as the data services left them: a key file
// in use stays marked for a rebuild at the next open.
#include "app/cli/cli.h"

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

#include "app/dist.h"
#include "platform/end.h"
#include "platform/files/env.h"
#include "services/data/data_ops.h"
#include "services/data/dat_format.h"
#include "services/data/status.h"

namespace cli {
namespace {

using platform::files::Mode;

constexpr const char* kVersion = "geospan, release 1.0";

constexpr const char* kUsage =
    "usage: geospan [-C DIR]                     the screen program\n"
    "       geospan [-C DIR] export [FILE]       every pair as CSV (UTF-8), to FILE\n"
    "                                            or (no FILE, or -) standard output\n"
    "         --geojson                          as a GeoJSON map of lines instead\n"
    "         --geodesic                         CSV with a last column \"geodesic km\"\n"
    "                                            (WGS84)\n"
    "         --by name|distance                 in From name order (the default) or\n"
    "                                            shortest distance first, zeros left out\n"
    "       geospan [-C DIR] import [--delimiter C] FILE\n"
    "                                            add the pairs of a CSV file\n"
    "                                            (- standard input); fields apart\n"
    "                                            by the header row's , or ; or C\n"
    "       geospan [-C DIR] print [--to FILE]   the distance report, to\n"
    "                                            GEOSPAN_PRINTER or FILE (replaced;\n"
    "                                            - standard output)\n"
    "       geospan [-C DIR] check [--repair]    check DIST.DAT and its key files\n"
    "                                            (--repair: rebuild the key files,\n"
    "                                            then check)\n"
    "       geospan --help | --version\n"
    "-C DIR works on the files in DIR instead of the current directory.\n"
    "Settings: GEOSPAN_PRINTER, GEOSPAN_SOUND, GEOSPAN_SYNC, GEOSPAN_ESCDELAY,\n"
    "GEOSPAN_CHARSET (see geospan(1)).\n"
    "Exit codes: 0 done, 1 failed (the reason on standard error), 2 usage,\n"
    "255 a damaged file or a failed read or write of the data files.\n";

// The temporary file of the output file under way, for the end handler.
std::string g_temp;
ErrorHook g_hook = nullptr;

[[noreturn]] void end_handler(int exit_code, const char* message) {
  if (!g_temp.empty()) data::env()->unlink(g_temp);
  if (exit_code == 0) data::CLOSE(DIST);
  if (exit_code != 0 && g_hook) {
    exit_code = g_hook(message ? message : "");
    message = nullptr;
  }
  if (message && *message) std::fprintf(stderr, "geospan: %s\n", message);
  if (exit_code == 255 && ERRORCODE() == data::kInvalidDataFile && message &&
      std::strstr(message, "record ") && std::strstr(message, " is damaged"))
    std::fprintf(stderr, "geospan: only that record is damaged; nothing else is lost. "
                 "Run 'geospan check --repair' to rebuild the key files without it "
                 "(its bytes stay in %s).\n", data::NAME(DIST).c_str());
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
    return (name.empty() ? "a program" : name) + " (process " + pid + ")";
  }
  return "";
}

// Whether an output file would land on the data file or a key file in the
// current directory (and so replace it by its rename).
// Existing files are compared by identity, so that another spelling of the
// same file ("../here/DIST.DAT", a link) is caught as well.
bool names_a_data_file(std::string path) {
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  struct stat out{};
  const bool exists = ::stat(path.c_str(), &out) == 0;
  auto same = [&](const std::string& name) {
    if (path == name) return true;
    struct stat st{};
    return exists && ::stat(name.c_str(), &st) == 0 &&
           st.st_dev == out.st_dev && st.st_ino == out.st_ino;
  };
  const std::string data_name = data::NAME(DIST);
  if (same(data_name)) return true;
  for (int k = 1; k <= DIST_DECL.key_count; ++k)
    if (same(data::key_path(data_name, k))) return true;
  return false;
}

int refuse_output(Streams io, const std::string& path) {
  std::fprintf(io.err, "geospan: %s is a file of the data; choose another name\n",
               path.c_str());
  return 1;
}

int usage_error(Streams io, const std::string& what) {
  std::fprintf(io.err, "geospan: %s\n%s", what.c_str(), kUsage);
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
  if (file && names_a_data_file(*file)) return refuse_output(io, *file);
  return export_pairs(file, io, options);
}

}  // namespace

int enter_directories(int argc, char** argv, std::FILE* err) {
  int i = 1;
  while (i < argc && std::strcmp(argv[i], "-C") == 0) {
    if (i + 1 >= argc) {
      std::fprintf(err, "geospan: -C needs a directory\n%s", kUsage);
      return -2;
    }
    std::error_code ec;
    std::filesystem::current_path(argv[i + 1], ec);
    if (ec) {
      std::fprintf(err, "geospan: cannot work in %s: %s\n", argv[i + 1],
                   ec.message().c_str());
      return -1;
    }
    i += 2;
  }
  return i;
}

int run(int argc, char** argv, platform::Clock* clock, Streams io) {
  const int first = enter_directories(argc, argv, io.err);
  if (first < 0) return -first;
  std::vector<std::string> args(argv + first, argv + argc);
  if (args.empty()) return usage_error(io, "no command");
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
  if (cmd == "import") {
    char delimiter = 0;
    size_t at = 1;
    if (n > 1 && args[1] == "--delimiter") {
      if (n < 3 || args[2].size() != 1 || std::strchr("\"\r\n", args[2][0]))
        return usage_error(io, "--delimiter takes one character (not a quote or a line end)");
      delimiter = args[2][0];
      at = 3;
    }
    if (n != at + 1 || option(args[at]))
      return usage_error(io, "import takes one file name");
    return import_pairs(args[at], delimiter, io);
  }
  if (cmd == "print") {
    if (n == 1) return print_report(nullptr, false, clock, io);
    if (n == 3 && args[1] == "--to") {
      if (args[2] == "-") return print_report(nullptr, true, clock, io);
      if (names_a_data_file(args[2])) return refuse_output(io, args[2]);
      return print_report(&args[2], false, clock, io);
    }
    return usage_error(io, "print takes nothing or --to FILE");
  }
  if (cmd == "check") {
    if (n == 1) return check_files(false, io);
    if (n == 2 && args[1] == "--repair") return check_files(true, io);
    return usage_error(io, "check takes nothing or --repair");
  }
  return usage_error(io, "unknown command or option \"" + cmd + "\"");
}

void set_error_hook(ErrorHook hook) { g_hook = hook; }

int main(int argc, char** argv, platform::Clock* clock) {
  platform::set_end_handler(end_handler);
  int code = run(argc, argv, clock);
  std::fflush(nullptr);
  return code;
}

std::string open_failure(const char* what) {
  const int code = ERRORCODE();
  const std::string text = ERROR();
  const std::string name = data::NAME(DIST);  // posts 0
  switch (code) {
    case data::kFileNotFound:
      return name + " not found in the current directory";
    case data::kAccessDenied: {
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

namespace {

bool rebuild_keys(Streams io) {
  std::fprintf(io.err, "geospan: rebuilding key files for %s\n",
               data::NAME(DIST).c_str());
  data::BUILD(DIST);
  if (ERRORCODE() == 0) return true;
  std::string m = open_failure("Cannot Build");
  data::CLOSE(DIST);
  std::fprintf(io.err, "geospan: %s\n", m.c_str());
  return false;
}

bool refuse(Streams io, const char* what) {
  std::string m = open_failure(what);
  data::CLOSE(DIST);
  std::fprintf(io.err, "geospan: %s\n", m.c_str());
  return false;
}

}  // namespace

bool open_for_reading(Streams io) {
  data::OPEN_READ_ONLY(DIST);
  if (ERRORCODE() == 0) return true;
  if (ERRORCODE() != data::kKeyFileMustBeRebuilt) return refuse(io, "Cannot Open");
  // The key files must be rebuilt, which needs the files writable.
  data::CLOSE(DIST);
  data::OPEN(DIST);
  if (ERRORCODE() == 0) return true;  // rebuilt in between
  if (ERRORCODE() != data::kKeyFileMustBeRebuilt) return refuse(io, "Cannot Open");
  return rebuild_keys(io);
}

bool open_for_changes(Streams io) {
  data::OPEN(DIST);
  switch (ERRORCODE()) {
    case data::kOk: return true;
    case data::kKeyFileMustBeRebuilt: return rebuild_keys(io);
    case data::kFileNotFound:
      data::CREATE(DIST);
      if (ERRORCODE() == 0) return true;
      return refuse(io, "Cannot Create");
    default: return refuse(io, "Cannot Open");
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

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temp_(path_ + ".tmp") {}

OutputFile::~OutputFile() {
  platform::files::Env* env = data::env();
  if (fd_ >= 0) env->close(fd_);
  if (created_ && !committed_) env->unlink(temp_);
  if (g_temp == temp_) g_temp.clear();
}

int OutputFile::create() {
  g_temp = temp_;
  created_ = true;
  return data::env()->open(temp_, Mode::kCreate, &fd_);
}

int OutputFile::write(const std::string& bytes) {
  if (bytes.empty()) return 0;
  int e = data::env()->pwrite(fd_, bytes.data(), bytes.size(), at_);
  if (!e) at_ += bytes.size();
  return e;
}

int OutputFile::commit() {
  platform::files::Env* env = data::env();
  // A file someone else wrote (the report's file printer) is opened to be
  // put on the device.
  if (fd_ < 0) {
    int e = env->open(temp_, Mode::kRead, &fd_);
    if (e) return e;
  }
  int e = env->sync(fd_);
  env->close(fd_);
  fd_ = -1;
  if (!e) e = env->rename(temp_, path_);
  if (!e) committed_ = true;
  if (!e) env->sync_dir(path_);
  if (g_temp == temp_) g_temp.clear();
  return e;
}

}  // namespace cli
