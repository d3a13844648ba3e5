// charset_printer.h: the character set a report reaches its printer in.
//
// The report is made of code page 437 bytes, as the screen shows them. A
// device, a file and a raw print queue take those bytes as they are (a PC
// printer's own character set); a print queue that converts text (CUPS with
// a driver) and a terminal read UTF-8, in which a byte like 0xA0 is no
// letter. A CharsetPrinter in front of another printer sends each byte as
// UTF-8 instead: the character code page 437 has for it (0xA0 as "á",
// 0x1B as "←", so a stored control byte never reaches a terminal as one),
// except CR, LF and FF, which lay the report out and pass as they are.
//
// GEOSPAN_PRINTER_CHARSET=cp437 or utf8 chooses for every printer; unset,
// each kind of printer gets its own (make_printer in printer.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/printer/printer.h"

namespace platform {

enum class PrintCharset { kCp437, kUtf8 };

// GEOSPAN_PRINTER_CHARSET: cp437, utf8 (in any case, "utf-8" too), or
// nothing (unset, empty or another value: the printer's kind decides).
std::optional<PrintCharset> print_charset_setting();
// Whether GEOSPAN_PRINTER_CHARSET is set to a value that is neither.
bool print_charset_setting_unknown();

class CharsetPrinter : public Printer {
 public:
  explicit CharsetPrinter(std::unique_ptr<Printer> inner) : inner_(std::move(inner)) {}

  // Takes bytes[done..] as each byte's UTF-8 form is taken whole.
  int write(std::span<const uint8_t> bytes, size_t& done) override;
  int finish() override { return inner_->finish(); }
  void abandon() override;
  void set_raw(bool on) override { inner_->set_raw(on); }
  bool raw() const override { return inner_->raw(); }
  size_t block_size() const override { return inner_->block_size(); }
  std::string name() const override { return inner_->name(); }
  std::string fault_detail() const override { return inner_->fault_detail(); }

 private:
  std::unique_ptr<Printer> inner_;
  std::string out_;    // the UTF-8 of the bytes being written
  std::string carry_;  // the rest of a character a failed write cut
};

}  // namespace platform
