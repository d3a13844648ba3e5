// data_ops.cpp: the File object, field access and the backend choice.
#include "services/data/data_ops.h"

#include <cstdlib>
#include <cstring>

#include "platform/files/env.h"
#include "services/data/packed.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

platform::files::Env* g_env = nullptr;
// Holds 0 or 1 once known; -1 makes the next durable() call read the environment, and
// set_durable() settles it without that.
int g_durable = -1;  // -1: not yet read from GEOSPAN_SYNC

[[noreturn]] void wrong_kind(const Field& x, const char* what) {
  std::string m = std::string("ERROR IN ") + what + ": " + x.decl().name +
                  " is not a field of that kind";
  fatal_error(m, kInvalidRecordDeclaration, "");
}

}  // namespace

// Members initialize in declaration order, so decl_ and buffer_ are already set when FileState
// receives this File. The new buffer is uninitialized until the loop clears each declared field.
File::File(const FileDecl& decl)
    : decl_(&decl),
      buffer_(new uint8_t[decl.record_length]),
      state_(new FileState(*this)) {
  for (int i = 0; i < decl.field_count; ++i)
    clear_field(decl.fields[i], buffer_.get(), 0);
}

// Dropping is the same path as abandon(), so changes need a CLOSE before the File goes away.
File::~File() { state_->drop(); }

double Field::num() const {
  const FieldDecl& f = decl();
  if (f.kind != Kind::kPacked) wrong_kind(*this, "NUM");
  return unpack(file->buffer() + f.offset, f.digits, f.decimals);
}

void Field::set(double value) const {
  const FieldDecl& f = decl();
  if (f.kind != Kind::kPacked) wrong_kind(*this, "SET");
  pack(value, f.digits, f.decimals, file->buffer() + f.offset);
}

std::string Field::str() const { return std::string(view()); }

std::string_view Field::view() const {
  const FieldDecl& f = decl();
  if (f.kind != Kind::kString) wrong_kind(*this, "STR");
  return std::string_view(reinterpret_cast<const char*>(file->buffer() + f.offset),
                          f.length);
}

void Field::set(std::string_view text) const {
  const FieldDecl& f = decl();
  if (f.kind != Kind::kString) wrong_kind(*this, "SET");
  uint8_t* p = file->buffer() + f.offset;
  // For a 5-byte field, "ABCDEFG" stores "ABCDE" with no padding, while "AB" copies 2 bytes and
  // adds 3 blanks.
  size_t n = text.size() < f.length ? text.size() : f.length;
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', f.length - n);
}

void set_env(platform::files::Env* env) { g_env = env; }

platform::files::Env* env() {
  return g_env ? g_env : platform::files::posix_env();
}

void set_durable(bool on) { g_durable = on ? 1 : 0; }

void durability_from_environment() { g_durable = -1; }

bool durable() {
  if (g_durable < 0) {
    const char* v = std::getenv("GEOSPAN_SYNC");
    // Only the exact text "0" turns flushing off; an unset variable or any other value leaves it
    // on. The answer is kept, so later environment changes go unnoticed until
    // durability_from_environment().
    g_durable = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
  }
  return g_durable == 1;
}

// Needs only the declaration, so the file may be closed; it still replaces the previous error
// code.
std::string NAME(File& f) {
  post_error(kOk);
  return data_path(f.decl());
}

void abandon(File& f) { f.state().drop(); }

}  // namespace data
