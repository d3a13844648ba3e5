// data_ops.cpp: the File object, field access, the backend choice, and the
// shared parts of the open state (faults, change marking, slot reads).
#include "services/data/data_ops.h"

#include <cstdlib>
#include <cstring>

#include "platform/files/env.h"
#include "services/data/bytes.h"
#include "services/data/packed.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

platform::files::Env* g_env = nullptr;
int g_durable = -1;  // -1: not yet read from GEOSPAN_SYNC

[[noreturn]] void wrong_kind(const Field& x, const char* what) {
  std::string m = std::string("ERROR IN ") + what + ": " + x.decl().name +
                  " is not a field of that kind";
  fatal_error(m, kInvalidRecordDeclaration, "");
}

}  // namespace

File::File(const FileDecl& decl)
    : decl_(&decl),
      buffer_(new uint8_t[decl.record_length]),
      state_(new FileState(*this)) {
  for (int i = 0; i < decl.field_count; ++i)
    clear_field(decl.fields[i], buffer_.get(), 0);
}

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
    g_durable = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
  }
  return g_durable == 1;
}

std::string NAME(File& f) {
  post_error(kOk);
  return data_path(f.decl());
}

void abandon(File& f) { f.state().drop(); }

void FileState::drop() {
  for (auto& k : keys) k->close();
  if (fd >= 0) env->close(fd);
  fd = -1;
  open = false;
  keys_ok = false;
  changed = false;
  current = 0;
  cursor = Cursor{};
  eof = bof = true;
  eof_due = bof_due = false;
  loading = false;
  load_buf = std::vector<uint8_t>();
  cache.reset(0);
}

void FileState::fail(const std::string& where, int code, int err,
                     const std::string& what) {
  // Once the key files are in use, leave them marked for rebuild (best
  // effort: the run is ending either way); a failing OPEN writes nothing.
  // Then let go of every handle without writing anything else.
  if (keys_ok && !read_only)
    for (auto& k : keys) k->try_mark_dirty();
  drop();
  std::string m = std::string("ERROR ") +
                  (std::strcmp(op, "GET") == 0 ? "FROM " : "IN ") + op + ": " +
                  where + ": " + what;
  fatal_error(m, code, err ? platform::files::error_text(err) : "");
}

void FileState::check_key(int index) {
  if (index < 0 || index >= decl().key_count)
    fail(kInvalidRecordDeclaration, 0, "no key " + std::to_string(index));
}

bool FileState::not_ready() {
  if (!open) post_error(kRecordNotAvailable);
  else if (!keys_ok) post_error(kKeyFileMustBeRebuilt);
  return false;
}

bool FileState::writable(const char* name) {
  if (!ready(name)) return false;
  if (read_only) post_error(kFileOpenedReadOnly);
  return !read_only;
}

void FileState::begin_change() {
  settle_flags();
  if (changed) return;
  for (auto& k : keys) k->mark_dirty();
  changed = true;
}

SlotState FileState::read_slot(uint32_t n) {
  slot.resize(geo.slot_size);
  if (const uint8_t* cached = cache.find(n)) {
    std::memcpy(slot.data(), cached, geo.slot_size);
  } else {
    size_t got = 0;
    int e = env->pread(fd, slot.data(), geo.slot_size, geo.offset(n), &got);
    if (e) fail(kReadFault, e, "read of record " + std::to_string(n) + " failed");
    if (got != geo.slot_size)
      fail(kInvalidDataFile, 0, "record " + std::to_string(n) + " is cut short");
  }
  SlotState s = decode_slot(geo, n, slot.data(), &live);
  if (s == SlotState::kBad)
    fail(kInvalidDataFile, 0, "record " + std::to_string(n) + " is damaged");
  cache.put(n, slot.data());
  return s;
}

void FileState::check_still_named() {
  bool same = true;
  int e = env->same_file(fd, path, &same);
  if (e) fail(kWriteFault, e, "cannot be looked up before a write");
  if (same) return;
  // The key files belong with the file that was replaced: dropped as they
  // are, not marked, so that nothing at all is written.
  keys_ok = false;
  fail(kWriteFault, 0,
       "was replaced or removed by another program while open; "
       "the change is not made");
}

int FileState::write_slot(uint32_t n, size_t at, const void* bytes,
                          size_t len) {
  // A bulk load is acknowledged only once it is closed (and BUILD and
  // CLOSE check first), so its appends look up the path only now and then:
  // the lookup would cost as much as the append itself.
  if (std::strcmp(op, "APPEND") != 0 || appends++ % kAppendsPerCheck == 0)
    check_still_named();
  int e = env->pwrite(fd, bytes, len, geo.offset(n) + at);
  if (e) cache.forget(n);
  else cache.update(n, at, bytes, len);
  return e;
}

bool FileState::copy_agrees(int index, const uint8_t* entry,
                            const uint8_t* record) {
  // The entry's record number is its own; the key value is the record's.
  return key_entry_is(decl(), decl().keys[index], record, entry);
}

bool FileState::entry_of(int i, const uint8_t* record, uint32_t recno,
                         uint8_t* out) {
  return key_entry(decl(), decl().keys[i], record, recno, out);
}

}  // namespace data
