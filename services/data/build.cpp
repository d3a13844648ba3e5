// build.cpp: BUILD, which rebuilds every key file from the data file.
//
// The data file is read in 1 MiB runs of blocks. A torn append at its end
// (a partial slot) is cut off; a live slot whose checksum fails is marked
// 'X': it keeps its bytes, GET reports it as not found, and it enters no key.
// The live records are kept in one array by record number while the entries
// of each key (key value and record number only) are sorted; the leaves take
// their record copies from it as they are written as a packed tree into a
// new file renamed over the old one (keybuild.cpp), flushed first unless the
// data file's flush is off.
#include <algorithm>
#include <cerrno>
#include <new>
#include <cstring>

#include "platform/files/env.h"
#include "services/data/open_data.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

constexpr uint32_t kRunBlocks = 256;  // 1 MiB per read

struct KeyEntries {
  std::vector<uint8_t> flat;
  size_t count = 0;
};

// Cuts a torn append off the end of the file: a damaged slot after the
// last record, or a part of a slot.
void trim_tail(FileState& st) {
  uint64_t size = 0;
  int e = st.env->size(st.fd, &size);
  if (e) st.fail(kReadFault, e, "size unknown");
  st.size = size;
  uint64_t end = st.geo.end_of(st.slots);
  if (size <= end) return;
  e = st.env->truncate(st.fd, end);
  if (!e) e = st.env->sync(st.fd);
  if (e) st.fail(kWriteFault, e, "cannot cut off a torn record");
  st.size = end;
  st.torn = 0;
}

void collect(FileState& st, std::vector<KeyEntries>& keys,
             std::vector<uint8_t>& records, std::vector<uint32_t>& bad,
             std::vector<uint32_t>& torn) {
  const FileDecl& d = st.decl();
  size_t rlen = d.record_length;
  records.assign(size_t(st.slots) * rlen, 0);
  std::vector<uint8_t> run(size_t(kRunBlocks) * kBlockSize);
  std::vector<uint8_t> entry(512);
  uint32_t n = 1;
  while (n <= st.slots) {
    uint64_t at = st.geo.offset(n);  // block-aligned: n starts a block
    size_t got = 0;
    int e = st.env->pread(st.fd, run.data(), run.size(), at, &got);
    if (e) st.fail(kReadFault, e, "read failed");
    if (got == 0) st.fail(kInvalidDataFile, 0, "ends before its last record");
    for (size_t b = 0; b * kBlockSize < got; ++b) {
      for (uint32_t s = 0; s < st.geo.per_block && n <= st.slots; ++s, ++n) {
        size_t off = b * kBlockSize + size_t(s) * st.geo.slot_size;
        if (off + st.geo.slot_size > got)
          st.fail(kInvalidDataFile, 0, "ends before its last record");
        const uint8_t* slot = run.data() + off;
        SlotCopy live;
        SlotState state = decode_slot(st.geo, n, slot, &live);
        if (state == SlotState::kBad && st.unclean &&
            torn_change(st.geo, n, slot, &live)) {
          torn.push_back(n);
          torn.push_back(uint32_t(st.geo.copy_offset(1 - live.copy)));
          state = live.record[-1] == kLive ? SlotState::kLive
                                           : SlotState::kDeleted;
        }
        if (state == SlotState::kBad) bad.push_back(n);
        if (state != SlotState::kLive) continue;
        std::memcpy(records.data() + size_t(n - 1) * rlen, live.record, rlen);
        for (int i = 0; i < d.key_count; ++i) {
          if (!st.entry_of(i, live.record, n, entry.data())) continue;
          size_t es = d.keys[i].length + 4;
          keys[i].flat.insert(keys[i].flat.end(), entry.data(),
                              entry.data() + es);
          ++keys[i].count;
        }
      }
    }
  }
}

// Marks the damaged slots 'X' and clears the copy that a change cut short
// left in each torn slot (pairs of slot number, copy offset).
void mark_damaged(FileState& st, const std::vector<uint32_t>& bad,
                  const std::vector<uint32_t>& torn) {
  uint8_t mark = kDamaged;
  for (uint32_t n : bad) {
    int e = st.write_slot(n, 0, &mark, 1);
    if (e) st.fail(kWriteFault, e, "cannot mark a damaged record");
  }
  std::vector<uint8_t> zero(st.geo.copy_size, 0);
  for (size_t i = 0; i + 1 < torn.size(); i += 2) {
    int e = st.write_slot(torn[i], torn[i + 1], zero.data(), zero.size());
    if (e) st.fail(kWriteFault, e, "cannot clear a change cut short");
  }
  if (!bad.empty() || !torn.empty()) {
    int e = st.env->sync(st.fd);
    if (e) st.fail(kWriteFault, e, "flush failed");
  }
}

uint64_t prefix(const uint8_t* e, size_t es) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | (i < es ? e[i] : 0);
  return v;
}

// Sorts the entries by their first 8 bytes as one integer, comparing the
// rest only between equal prefixes.
std::vector<uint8_t> sorted(const KeyEntries& k, size_t es) {
  struct Item {
    uint64_t head;
    uint32_t at;
  };
  const uint8_t* base = k.flat.data();
  std::vector<Item> order(k.count);
  for (size_t i = 0; i < k.count; ++i)
    order[i] = Item{prefix(base + i * es, es), uint32_t(i)};
  std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    return es > 8 && std::memcmp(base + size_t(a.at) * es + 8,
                                 base + size_t(b.at) * es + 8, es - 8) < 0;
  });
  std::vector<uint8_t> out(k.flat.size());
  for (size_t i = 0; i < k.count; ++i)
    std::memcpy(out.data() + i * es, base + size_t(order[i].at) * es, es);
  return out;
}

}  // namespace

void BUILD(File& f) {
  FileState& st = f.state();
  st.op = "BUILD";
  if (st.open && st.read_only) return post_error(kFileOpenedReadOnly);
  st.settle_flags();
  if (!st.open) {
    st.read_only = false;
    int code = open_data(st);
    if (code != kOk) return post_error(code);
  }
  const FileDecl& d = f.decl();
  for (auto& k : st.keys) k->close();
  st.keys.clear();
  st.keys_ok = false;
  st.cache.reset(st.geo.slot_size, st.slots);
  trim_tail(st);
  // Memory follows the records (an entry per key and a copy of each);
  // a file too large for it ends the run with that said.
  try {
  std::vector<KeyEntries> entries(d.key_count);
  std::vector<uint8_t> records;
  std::vector<uint32_t> bad, torn;
  collect(st, entries, records, bad, torn);
  st.check_still_named();  // key files made for the file the path names
  mark_damaged(st, bad, torn);
  st.unclean = false;
  KeyHeader base;
  base.file_id = st.file_id;
  base.close_seq = st.close_seq;
  base.slots = st.slots;
  for (int i = 0; i < d.key_count; ++i) {
    size_t es = d.keys[i].length + 4;
    size_t count = entries[i].count;
    std::vector<uint8_t> all = sorted(entries[i], es);
    entries[i] = KeyEntries{};
    std::string path = key_path(st.path, i + 1);
    int e = write_key_file(st.env, path, d.keys[i], i + 1, all.data(), count,
                           records.data(), d.record_length, base, durable());
    if (e) {
      if (int code = open_error_code(e)) {
        st.drop();
        return post_error(code);
      }
      st.fail(path, kWriteFault, e, "cannot be written");
    }
  }
  } catch (const std::bad_alloc&) {
    st.fail(kWriteFault, ENOMEM, "not enough memory to rebuild the key files");
  }
  int code = open_keys(st);
  if (code == kKeyFileMustBeRebuilt)
    st.fail(kInvalidKeyFile, 0, "rebuilt key files do not open");
  st.cursor = Cursor{};
  st.current = 0;
  post_error(code);
}

}  // namespace data
