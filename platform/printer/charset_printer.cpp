// charset_printer.cpp: the report's bytes as UTF-8 (see charset_printer.h).
#include "platform/printer/charset_printer.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/charset/cp437.h"

namespace platform {
namespace {

// The UTF-8 of byte b into buf; its length. Out of text, CR, LF and FF
// stay as they are.
int encode(uint8_t b, char* buf, bool text) {
  if (!text && (b == '\r' || b == '\n' || b == '\f')) {
    buf[0] = static_cast<char>(b);
    return 1;
  }
  return charset::utf8_encode(charset::cp437_to_unicode(b), buf);
}

}  // namespace

std::optional<PrintCharset> print_charset_setting() {
  const char* v = std::getenv("GEOSPAN_PRINTER_CHARSET");
  if (!v) return std::nullopt;
  if (strcasecmp(v, "cp437") == 0) return PrintCharset::kCp437;
  if (strcasecmp(v, "utf8") == 0 || strcasecmp(v, "utf-8") == 0) return PrintCharset::kUtf8;
  return std::nullopt;
}

bool print_charset_setting_unknown() {
  const char* v = std::getenv("GEOSPAN_PRINTER_CHARSET");
  return v && *v && !print_charset_setting();
}

int CharsetPrinter::send(std::span<const uint8_t> bytes, size_t& done, bool text) {
  auto as_span = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // First the rest of the character a failed write left half sent.
  if (!carry_.empty()) {
    size_t sent = 0;
    int e = inner_->write(as_span(carry_), sent);
    carry_.erase(0, sent);
    if (e) return e;
    ++done;
  }
  out_.clear();
  char buf[4];
  for (size_t i = done; i < bytes.size(); ++i) out_.append(buf, size_t(encode(bytes[i], buf, text)));
  size_t sent = 0;
  const int e = inner_->write(as_span(out_), sent);
  // Back from the UTF-8 taken to the bytes taken; a character cut in two
  // leaves its rest for the retry.
  size_t at = 0;
  while (done < bytes.size()) {
    const size_t n = size_t(encode(bytes[done], buf, text));
    if (at + n > sent) {
      if (sent > at) carry_.assign(buf + (sent - at), n - (sent - at));
      break;
    }
    at += n;
    ++done;
  }
  return e;
}

void CharsetPrinter::abandon() {
  carry_.clear();
  inner_->abandon();
}

}  // namespace platform
