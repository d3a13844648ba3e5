// printer.cpp: the printer seam and the GEOSPAN_PRINTER setting (see
// printer.h).
#include "platform/printer/printer.h"

#include <cstdlib>
#include <vector>

#include "platform/printer/backends.h"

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

}  // namespace

std::string printer_setting() {
  const char* v = std::getenv("GEOSPAN_PRINTER");
  if (v == nullptr || *v == '\0') return "|lp -o raw";
  return v;
}

std::unique_ptr<Printer> make_printer(std::string_view setting) {
  if (!setting.empty() && setting[0] == '|')
    return std::make_unique<CommandPrinter>(split_words(setting.substr(1)));
  return std::make_unique<FilePrinter>(std::string(setting));
}

Printer& printer() {
  if (g_installed) return *g_installed;
  // Built once, so a later change to the environment has no effect.
  static std::unique_ptr<Printer> standard = make_printer(printer_setting());
  return *standard;
}

void set_printer(Printer* p) { g_installed = p; }

}  // namespace platform
