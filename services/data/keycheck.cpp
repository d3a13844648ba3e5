// keycheck.cpp: the header, slot, tree and key-versus-record checks (see
// keycheck.h).
#include "services/data/keycheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/env.h"
#include "services/data/bytes.h"
#include "services/data/dat_format.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

using Entry = std::vector<uint8_t>;

struct TreeWalk {
  KeyFile& k;
  int es;
  int copy;  // record copy bytes after each leaf entry
  std::vector<uint32_t> leaves;
  std::vector<Entry> entries;
  std::string problem;

  bool fail(const std::string& what, uint32_t pno) {
    if (problem.empty()) problem = what + " at page " + std::to_string(pno);
    return false;
  }

  // Visits pno at `depth` levels above the leaves; entries must lie in
  // [lo, hi) (null: unbounded).
  bool visit(uint32_t pno, uint32_t depth, const Entry* lo, const Entry* hi) {
    k.begin_op();
    std::vector<uint8_t> p(k.page(pno), k.page(pno) + kPageSize);
    uint8_t type = page_type(p.data());
    int n = page_count(p.data());
    if (type != (depth == 1 ? kLeaf : kInternal)) return fail("wrong type", pno);
    size_t step = depth == 1 ? es + copy : es + 4;
    std::vector<Entry> seps;
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = p.data() + kPageHeader + i * step;
      Entry cur(e, e + es);
      if ((lo && cur < *lo) || (hi && cur >= *hi))
        return fail("entry beyond the parent's bounds", pno);
      if (!seps.empty() && cur <= seps.back())
        return fail("entries out of order", pno);
      seps.push_back(std::move(cur));
    }
    if (depth == 1) {
      // Leaf entries are kept with their record copies, to be compared
      // with the data slots.
      leaves.push_back(pno);
      for (int i = 0; i < n; ++i) {
        const uint8_t* e = p.data() + kPageHeader + i * step;
        entries.emplace_back(e, e + step);
      }
      return true;
    }
    for (int i = 0; i <= n; ++i) {
      uint32_t c = i == 0 ? page_next(p.data())
                          : get32(p.data() + kPageHeader + (i - 1) * step + es);
      const Entry* clo = i == 0 ? lo : &seps[i - 1];
      const Entry* chi = i == n ? hi : &seps[i];
      if (!visit(c, depth - 1, clo, chi)) return false;
    }
    return true;
  }

  bool chain() {
    for (size_t i = 0; i < leaves.size(); ++i) {
      k.begin_op();
      const uint8_t* p = k.page(leaves[i]);
      uint32_t want_next = i + 1 < leaves.size() ? leaves[i + 1] : 0;
      uint32_t want_prev = i > 0 ? leaves[i - 1] : 0;
      if (page_next(p) != want_next || page_prev(p) != want_prev)
        return fail("leaf chain broken", leaves[i]);
    }
    return true;
  }
};

std::string check_key(FileState& st, int i) {
  KeyFile& k = *st.keys[i];
  TreeWalk w{k, k.entry_size(), k.copy_size(), {}, {}, {}};
  if (!w.visit(k.header().root, k.header().height, nullptr, nullptr) ||
      !w.chain())
    return k.path() + ": " + w.problem;
  if (w.entries.size() != k.header().count)
    return k.path() + ": entry count " + std::to_string(k.header().count) +
           " but " + std::to_string(w.entries.size()) + " entries";
  std::vector<Entry> want;
  Entry e(k.entry_size() + k.copy_size());
  for (uint32_t n = 1; n <= st.slots; ++n) {
    if (st.read_slot(n) != SlotState::kLive) continue;
    if (!st.entry_of(i, st.live.record, n, e.data())) continue;
    std::memcpy(e.data() + k.entry_size(), st.live.record, k.copy_size());
    want.push_back(e);
  }
  // Every entry has the key's entry size: compare them as byte strings.
  std::sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) {
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
  });
  if (want != w.entries)
    return k.path() + ": entries or record copies differ from the records (" +
           std::to_string(w.entries.size()) + " entries, " +
           std::to_string(want.size()) + " expected)";
  return "";
}

}  // namespace

std::string check_file(File& f) {
  FileState& st = f.state();
  if (!st.open || !st.keys_ok) return "not open with usable keys";
  for (size_t i = 0; i < st.keys.size(); ++i) {
    std::string r = check_key(st, int(i));
    if (!r.empty()) return r;
  }
  return "";
}

DataHeader check_data_header(const FileDecl& d, const std::string& path,
                             std::string* problem) {
  using platform::files::Mode;
  platform::files::Env* fs = env();
  int fd = -1;
  int e = fs->open(path, Mode::kRead, &fd);
  if (!e) e = fs->lock(fd);
  if (e == EWOULDBLOCK) {
    if (fd >= 0) fs->close(fd);
    post_error(kAccessDenied);
    return DataHeader::kInUse;
  }
  std::vector<uint8_t> block(kBlockSize);
  size_t got = 0;
  uint64_t id = 0;
  if (!e) e = fs->pread(fd, block.data(), block.size(), 0, &got);
  if (fd >= 0) fs->close(fd);
  if (e) {
    *problem = path + " cannot be read: " + platform::files::error_text(e);
    return DataHeader::kUnreadable;
  }
  switch (check_header(d, block.data(), got, &id)) {
    case HeaderCheck::kDamaged:
      *problem = path + " is not a data file or its header is damaged";
      return DataHeader::kDamaged;
    case HeaderCheck::kDiffers:
      *problem = path + ": its stored declaration differs from the program's";
      return DataHeader::kDamaged;
    case HeaderCheck::kOk: break;
  }
  uint64_t seq = 0;
  if (!decode_state(block.data() + kStateOffset[0], 0, &seq) &&
      !decode_state(block.data() + kStateOffset[1], 1, &seq)) {
    *problem = path + ": both copies of its file state are damaged";
    return DataHeader::kDamaged;
  }
  return DataHeader::kSound;
}

SlotCensus census_slots(const FileDecl& d, const std::string& path) {
  constexpr uint32_t kRunBlocks = 256;  // 1 MiB per read
  using platform::files::Mode;
  SlotCensus f;
  auto found = [&f](const std::string& p) {
    if (f.problem.empty()) f.problem = p;
  };
  platform::files::Env* fs = env();
  int fd = -1;
  uint64_t size = 0;
  int e = fs->open(path, Mode::kRead, &fd);
  if (!e) e = fs->size(fd, &size);
  if (e) {
    if (fd >= 0) fs->close(fd);
    found(path + " cannot be read: " + platform::files::error_text(e));
    return f;
  }
  const DataGeometry geo(d.record_length);
  Tail tail;
  e = read_tail(fs, fd, size, geo, &tail);
  if (e) {
    fs->close(fd);
    found(path + " cannot be read: " + platform::files::error_text(e));
    return f;
  }
  if (tail.zeros) {
    fs->close(fd);
    f.zeros = true;
    found(path + " is damaged: it ends in " + std::to_string(tail.zeros) +
          " or more bytes of zeros where records should be (" + std::to_string(size) +
          " bytes in all)");
    return f;
  }
  f.slots = tail.slots;
  f.tail = tail.cut;
  std::vector<uint8_t> run(size_t(kRunBlocks) * kBlockSize);
  for (uint32_t n = 1; n <= f.slots;) {
    // A run starts a block, and a slot never crosses one.
    size_t got = 0;
    e = fs->pread(fd, run.data(), run.size(), geo.offset(n), &got);
    for (size_t b = 0; !e && b * kBlockSize < got && n <= f.slots; ++b) {
      for (uint32_t s = 0; s < geo.per_block && n <= f.slots; ++s, ++n) {
        const size_t off = b * kBlockSize + size_t(s) * geo.slot_size;
        if (off + geo.slot_size > got) {
          e = EIO;  // shorter than its size said
          break;
        }
        SlotCopy live;
        switch (decode_slot(geo, n, run.data() + off, &live)) {
          case SlotState::kLive: ++f.live; break;
          case SlotState::kDeleted: ++f.deleted; break;
          case SlotState::kMarked: ++f.marked; break;
          case SlotState::kBad:
            ++f.damaged;
            found(path + ": record " + std::to_string(n) +
                  " is damaged (its checksums fail)");
            break;
        }
      }
    }
    if (e || got == 0) {
      found(path + ": record " + std::to_string(n) + " cannot be read" +
            (e ? std::string(": ") + platform::files::error_text(e) : ""));
      break;
    }
  }
  fs->close(fd);
  if (f.tail > 0)
    found(path + " ends in a record cut short (" + std::to_string(f.tail) +
          " bytes)");
  return f;
}

}  // namespace data
