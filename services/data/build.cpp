// build.cpp: BUILD, which rebuilds every key file from the data file.
//
// The data file is read in 1 MiB runs of blocks. A torn append at its end
// (a partial slot) is cut off. A slot whose checksums fail is written back
// from its record copy in the name key, when that holds one (restore.h),
// and flushed before any key file is replaced; else it is marked 'X': it
// keeps its bytes, GET reports it as not found, and it enters no key
// (after a run that did not close, a change cut short is undone instead).
// Each live record gives each key an item (entry, and the record copy for a
// key with copies) that goes to the key's KeyRuns (key_build.h): sorted in a
// buffer of bounded size, spilled as sorted runs to "<key file>.RUN" when
// more come, and merged into the packed tree written into a new file
// renamed over the old one (key_build.cpp), flushed first unless the data
// file's flush is off. The run files go when their key is written, and on
// every way out.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files/env.h"
#include "services/data/keys/key_build.h"
#include "services/data/open_data.h"
#include "services/data/restore.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

constexpr uint32_t kRunBlocks = 256;  // 1 MiB per read

using Runs = std::vector<std::unique_ptr<KeyRuns>>;

void remove_runs(Runs& runs) {
  for (auto& r : runs) r->remove();
}

// Ends the run as st.fail does, the run files removed first.
[[noreturn]] void fail(FileState& st, Runs& runs, const std::string& where,
                       int code, int err, const std::string& what) {
  remove_runs(runs);
  st.fail(where, code, err, what);
}

// Cuts a torn append off the end of the file: a damaged slot after the
// last record, or a part of a slot.
void trim_tail(FileState& st) {
  DataFile& df = st.data();
  uint64_t size = 0;
  int e = st.env()->size(st.fd(), &size);
  if (e) st.fail(kReadFault, e, "size unknown");
  df.set_size(size);
  uint64_t end = df.geo().end_of(df.slots());
  if (size <= end) return;
  e = st.env()->truncate(st.fd(), end);
  if (!e) e = st.env()->sync(st.fd());
  if (e) st.fail(kWriteFault, e, "cannot cut off a torn record");
  df.set_size(end);
  df.cut_to(df.slots());
}

// The items of record n in each key's runs.
void add_items(FileState& st, Runs& keys, uint32_t n, const uint8_t* record) {
  const FileDecl& d = st.decl();
  for (int i = 0; i < d.key_count; ++i) {
    uint8_t* item = keys[i]->slot();
    if (!st.entry_of(i, record, n, item)) continue;
    const KeyDecl& k = d.keys[i];
    if (int copy = record_copy(k, d.record_length))
      std::memcpy(item + k.length + 4, record, copy);
    keys[i]->add();
  }
}

// The live records into the keys' runs; the damaged slots in `bad`, those
// set aside ('X') in `aside`, and the slots a change cut short (after a run
// that did not close) in `torn`, as pairs of slot number and the offset of
// the copy to clear.
void collect(FileState& st, Runs& keys, std::vector<uint32_t>& bad,
             std::vector<uint32_t>& aside, std::vector<uint32_t>& torn) {
  const DataGeometry& g = st.geo();
  std::vector<uint8_t> run(size_t(kRunBlocks) * kBlockSize);
  uint32_t n = 1;
  while (n <= st.slots()) {
    uint64_t at = g.offset(n);  // block-aligned: n starts a block
    size_t got = 0;
    int e = st.env()->pread(st.fd(), run.data(), run.size(), at, &got);
    if (e) fail(st, keys, st.path(), kReadFault, e, "read failed");
    if (got == 0)
      fail(st, keys, st.path(), kInvalidDataFile, 0,
           "ends before its last record");
    for (size_t b = 0; b * kBlockSize < got; ++b) {
      for (uint32_t s = 0; s < g.per_block && n <= st.slots(); ++s, ++n) {
        size_t off = b * kBlockSize + size_t(s) * g.slot_size;
        if (off + g.slot_size > got)
          fail(st, keys, st.path(), kInvalidDataFile, 0,
               "ends before its last record");
        const uint8_t* slot = run.data() + off;
        SlotCopy live;
        SlotState state = decode_slot(g, n, slot, &live);
        if (state == SlotState::kBad && st.data().unclean() &&
            torn_change(g, n, slot, &live)) {
          torn.push_back(n);
          torn.push_back(uint32_t(g.copy_offset(1 - live.copy)));
          state = live.record[-1] == kLive ? SlotState::kLive
                                           : SlotState::kDeleted;
        }
        if (state == SlotState::kBad) bad.push_back(n);
        if (state == SlotState::kMarked) aside.push_back(n);
        if (state == SlotState::kLive) add_items(st, keys, n, live.record);
      }
    }
  }
}

// Writes back each damaged or set-aside slot that the name key's record
// copies hold (restore.h: noise over a slot may begin with the byte of one
// set aside), flushed before any key file is replaced, and enters the
// records taken back into the keys' runs; `bad` keeps the others.
void restore_bad(FileState& st, Runs& keys, std::vector<uint32_t>& bad,
                 const std::vector<uint32_t>& aside) {
  CopySource src;
  if ((bad.empty() && aside.empty()) ||
      !find_copies(st.env(), st.decl(), st.path(), st.data().file_id(), &src))
    return;
  const DataGeometry& g = st.geo();
  std::vector<bool> want(size_t(st.slots()) + 1, false);
  for (uint32_t n : bad) want[n] = true;
  for (uint32_t n : aside) want[n] = true;
  // Copies in a name key older than the data file may be of pairs changed
  // or deleted since: neither taken nor rebuilt away without the user.
  if (copies_older(src.header, st.data().close_seq())) {
    uint32_t held = 0;
    each_copy(st.env(), st.decl(), src,
              [&](uint32_t n) { return n <= st.slots() && want[n]; },
              [&](uint32_t n, const uint8_t*) { held += want[n]; want[n] = false; });
    if (held)
      fail(st, keys, st.path(), kInvalidDataFile, 0,
           "damaged: " + std::to_string(held) + " of its records have copies only in " +
               src.path + ", which is older than it (\"geospan check --repair\" says "
               "what it can take back)");
    return;
  }
  std::vector<uint8_t> slot(g.slot_size);
  uint32_t restored = 0;
  each_copy(st.env(), st.decl(), src,
            [&](uint32_t n) { return n <= st.slots() && want[n]; },
            [&](uint32_t n, const uint8_t* record) {
              want[n] = false;
              encode_slot(g, n, record, kLive, slot.data());
              if (int e = st.write_slot(n, 0, slot.data(), slot.size()))
                fail(st, keys, st.path(), kWriteFault, e,
                     "cannot write back a record from its copy");
              add_items(st, keys, n, record);
              ++restored;
            });
  if (restored == 0) return;
  if (int e = st.env()->sync(st.fd()))
    fail(st, keys, st.path(), kWriteFault, e, "flush failed");
  std::erase_if(bad, [&](uint32_t n) { return !want[n]; });
}

// Marks the damaged slots 'X' and clears the copy that a change cut short
// left in each torn slot.
void mark_damaged(FileState& st, Runs& runs, const std::vector<uint32_t>& bad,
                  const std::vector<uint32_t>& torn) {
  uint8_t mark = kDamaged;
  for (uint32_t n : bad) {
    int e = st.write_slot(n, 0, &mark, 1);
    if (e)
      fail(st, runs, st.path(), kWriteFault, e, "cannot mark a damaged record");
  }
  std::vector<uint8_t> zero(st.geo().copy_size, 0);
  for (size_t i = 0; i + 1 < torn.size(); i += 2) {
    int e = st.write_slot(torn[i], torn[i + 1], zero.data(), zero.size());
    if (e)
      fail(st, runs, st.path(), kWriteFault, e, "cannot clear a change cut short");
  }
  if (!bad.empty() || !torn.empty()) {
    int e = st.env()->sync(st.fd());
    if (e) fail(st, runs, st.path(), kWriteFault, e, "flush failed");
  }
}

// A sort buffer of `budget` bytes for all keys: as many items a key as
// leave room for the same number in every other, and no more than the
// slots.
size_t run_capacity(const FileDecl& d, uint32_t slots, size_t budget) {
  size_t per_item = 0;
  for (int i = 0; i < d.key_count; ++i)  // the item and its sort index
    per_item += d.keys[i].length + 4 +
                record_copy(d.keys[i], d.record_length) + 16;
  size_t cap = per_item ? budget / per_item : 1;
  return std::max<size_t>(1, std::min<size_t>(cap, slots));
}

}  // namespace

void BUILD(File& f) {
  FileState& st = f.state();
  st.name_op("BUILD");
  if (st.open() && st.read_only()) return post_error(kFileOpenedReadOnly);
  // The slots of a load under way are in memory still: the keys wait.
  if (st.loading()) return post_error(kKeyFileMustBeRebuilt);
  if (!st.open()) {
    st.choose_read_only(false);
    int code = open_data(st);
    if (code != kOk) return post_error(code);
  }
  const FileDecl& d = f.decl();
  // The key files are replaced: the sequence on them goes with them.
  st.cursor().reset();
  st.keys_out_of_step();
  st.close_keys();
  st.data().reset_cache();
  trim_tail(st);
  const size_t budget = build_buffer();
  const size_t cap = run_capacity(d, st.slots(), budget);
  Runs runs;
  for (int i = 0; i < d.key_count; ++i) {
    const KeyDecl& k = d.keys[i];
    runs.push_back(std::make_unique<KeyRuns>(
        st.env(), key_path(st.path(), i + 1) + ".RUN", k.length + 4,
        k.length + 4 + record_copy(k, d.record_length), cap, st.path()));
  }
  std::vector<uint32_t> bad, aside, torn;
  collect(st, runs, bad, aside, torn);
  // Key files are made only for the file the path still names.
  bool same = true;
  st.env()->same_file(st.fd(), st.path(), &same);
  if (!same) remove_runs(runs);
  st.check_still_named();
  restore_bad(st, runs, bad, aside);
  mark_damaged(st, runs, bad, torn);
  st.data().set_unclean(false);
  // Merging a key's runs takes the whole budget: when any key has runs,
  // every key goes to runs, its buffer freed.
  bool spilled = false;
  for (auto& r : runs) spilled |= r->spilled();
  if (spilled)
    for (auto& r : runs) r->end_scan();
  KeyHeader base;
  base.file_id = st.data().file_id();
  base.close_seq = st.data().close_seq();
  base.slots = st.slots();
  for (int i = 0; i < d.key_count; ++i) {
    KeyRuns& r = *runs[i];
    r.finish(budget);
    std::string path = key_path(st.path(), i + 1);
    int e = r.write_error();
    if (!e)
      e = write_key_stream(st.env(), path, d.keys[i], i + 1, r.count(), r,
                           d.record_length, base, st.path(), durable());
    if (r.read_error())
      fail(st, runs, r.run_path(), kReadFault, r.read_error(), "read failed");
    r.remove();
    // A directory where a temporary file goes is no refusal of the
    // directory itself: named, so that the user can move it away.
    if (e == EISDIR)
      fail(st, runs, r.write_error() ? r.run_path() : path + ".NEW", kWriteFault, 0,
           kTempIsDirectory);
    if (e) {
      if (int code = open_error_code(e)) {
        remove_runs(runs);
        st.drop();
        return post_error(code);
      }
      fail(st, runs, path, kWriteFault, e, "cannot be written");
    }
  }
  int code = open_keys(st);
  if (code == kKeyFileMustBeRebuilt)
    st.fail(kInvalidKeyFile, 0, "rebuilt key files do not open");
  st.set_current(0);
  post_error(code);
}

}  // namespace data
