// printer.cpp: the printer seam and the GEOSPAN_PRINTER setting (see
// printer.h).
#include "platform/printer/printer.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <vector>

#include "platform/printer/backends.h"
#include "platform/printer/charset_printer.h"
#include "platform/printer/lp_queue.h"

namespace platform {
namespace {

// Borrowed, never deleted here: the caller of set_printer() must keep the object alive until
// another pointer or null replaces it.
Printer* g_installed = nullptr;

// Quotes and backslashes are ordinary characters, so no word can hold a blank: "lp  -o raw " gives
// lp, -o, raw.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    // After trailing blanks j equals i, and no empty word is added.
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// "-o raw" taken out of an lp command line: a queue that converts text
// is given text, not bytes to pass on unread.
void drop_raw(std::vector<std::string>& argv) {
  for (size_t i = 1; i + 1 < argv.size();) {
    if (argv[i] == "-o" && argv[i + 1] == "raw")
      argv.erase(argv.begin() + long(i), argv.begin() + long(i) + 2);
    else
      ++i;
  }
}

// Whether path is a terminal a person reads (a pseudo-terminal, a virtual
// console, /dev/tty), by its device numbers; a serial line, where a
// printer may hang, is not one.
bool is_terminal(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned ma = major(st.st_rdev), mi = minor(st.st_rdev);
  return (ma >= 136 && ma <= 143) || (ma == 4 && mi < 64) || (ma == 5 && mi <= 1);
}

}  // namespace

std::string printer_setting() {
  const char* v = std::getenv("GEOSPAN_PRINTER");
  if (v == nullptr || *v == '\0') return "|lp -o raw";
  return v;
}

std::unique_ptr<Printer> make_printer(std::string_view setting) {
  const std::optional<PrintCharset> chosen = print_charset_setting();
  bool utf8 = chosen == PrintCharset::kUtf8;
  std::unique_ptr<Printer> p;
  if (!setting.empty() && setting[0] == '|') {
    std::vector<std::string> argv = split_words(setting.substr(1));
    // Through lp the queue decides: one that converts text reads UTF-8.
    if (chosen != PrintCharset::kCp437 && is_lp_command(argv) && lp_text_queue(argv)) {
      utf8 = true;
      drop_raw(argv);
    }
    p = std::make_unique<CommandPrinter>(std::move(argv));
  } else {
    const std::string path(setting);
    if (!chosen && is_terminal(path)) utf8 = true;
    p = std::make_unique<FilePrinter>(path);
  }
  if (utf8) p = std::make_unique<CharsetPrinter>(std::move(p));
  return p;
}

std::unique_ptr<Printer> make_file_printer(std::string name, int fd) {
  std::unique_ptr<Printer> p = std::make_unique<FilePrinter>(std::move(name), fd);
  if (print_charset_setting() == PrintCharset::kUtf8)
    p = std::make_unique<CharsetPrinter>(std::move(p));
  return p;
}

Printer& printer() {
  if (g_installed) return *g_installed;
  // Built once, so a later change to the environment has no effect.
  static std::unique_ptr<Printer> standard = make_printer(printer_setting());
  return *standard;
}

void set_printer(Printer* p) { g_installed = p; }

}  // namespace platform
