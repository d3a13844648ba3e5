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
#include "services/data/slot_scan.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

// A walk of one key file's tree in key order, checking each page as it
// comes and each leaf entry against the record it names. It holds one page
// per level, never the entries: each entry is compared with its record's
// slot, and the entries count; strictly ascending entries that each equal
// their record's entry name distinct records, so they are the records'
// entries exactly when as many records have one.
struct TreeWalk {
  FileState& st;
  int index;
  KeyFile& k;
  int es;
  int copy;  // record copy bytes after each leaf entry
  std::string problem;  // the first tree problem, in walk order
  std::string chain_problem;  // the first leaf chain problem
  uint64_t entries = 0;
  bool differs = false;  // an entry that is not its record's
  uint32_t last_leaf = 0, last_next = 0;  // the leaf before, and its link
  std::vector<uint8_t> slot, want;

  bool fail(const std::string& what, uint32_t pno) {
    if (problem.empty()) problem = what + " at page " + std::to_string(pno);
    return false;
  }
  void chain_fail(uint32_t pno) {
    if (chain_problem.empty())
      chain_problem = "leaf chain broken at page " + std::to_string(pno);
  }

  // Whether leaf entry e (with its copy) is the entry of the record it names.
  bool agrees(const uint8_t* e) {
    const uint32_t n = get32be(e + es - 4);
    if (n == 0 || n > st.slots) return false;
    size_t got = 0;
    if (st.env->pread(st.fd, slot.data(), slot.size(), st.geo.offset(n), &got) ||
        got != slot.size())
      return false;  // the record scan after the walk reports it
    SlotCopy live;
    if (decode_slot(st.geo, n, slot.data(), &live) != SlotState::kLive ||
        !st.entry_of(index, live.record, n, want.data()))
      return false;
    return std::memcmp(want.data(), e, es) == 0 &&
           (copy == 0 || std::memcmp(live.record, e + es, copy) == 0);
  }

  void leaf(uint32_t pno, const uint8_t* p, int n, size_t step) {
    if (last_leaf != 0 && last_next != pno) chain_fail(last_leaf);
    if (page_prev(p) != last_leaf) chain_fail(pno);
    last_leaf = pno;
    last_next = page_next(p);
    entries += n;
    for (int i = 0; i < n && !differs; ++i)
      differs = !agrees(p + kPageHeader + i * step);
  }

  // Visits pno at `depth` levels above the leaves; entries must lie in
  // [lo, hi) (null: unbounded).
  bool visit(uint32_t pno, uint32_t depth, const uint8_t* lo, const uint8_t* hi) {
    k.begin_op();
    std::vector<uint8_t> p(k.page(pno), k.page(pno) + kPageSize);
    uint8_t type = page_type(p.data());
    int n = page_count(p.data());
    if (type != (depth == 1 ? kLeaf : kInternal)) return fail("wrong type", pno);
    size_t step = depth == 1 ? es + copy : es + 4;
    const uint8_t* before = nullptr;
    for (int i = 0; i < n; ++i) {
      const uint8_t* cur = p.data() + kPageHeader + i * step;
      if ((lo && std::memcmp(cur, lo, es) < 0) ||
          (hi && std::memcmp(cur, hi, es) >= 0))
        return fail("entry beyond the parent's bounds", pno);
      if (before && std::memcmp(cur, before, es) <= 0)
        return fail("entries out of order", pno);
      before = cur;
    }
    if (depth == 1) {
      leaf(pno, p.data(), n, step);
      return true;
    }
    for (int i = 0; i <= n; ++i) {
      uint32_t c = i == 0 ? page_next(p.data())
                          : get32(p.data() + kPageHeader + (i - 1) * step + es);
      const uint8_t* clo = i == 0 ? lo : p.data() + kPageHeader + (i - 1) * step;
      const uint8_t* chi = i == n ? hi : p.data() + kPageHeader + i * step;
      if (!visit(c, depth - 1, clo, chi)) return false;
    }
    return true;
  }
};

// How many entries each key should hold: the live records whose key value
// is not left out, counted in one pass over the records (once).
const std::vector<uint64_t>& expected(FileState& st,
                                      std::vector<uint64_t>& counts) {
  if (!counts.empty()) return counts;
  counts.assign(st.keys.size(), 0);
  std::vector<uint8_t> e(kPageSize);
  scan_slots(st, [&](uint32_t n, SlotState s, const uint8_t* record) {
    if (s != SlotState::kLive) return true;
    for (size_t i = 0; i < st.keys.size(); ++i)
      if (st.entry_of(int(i), record, n, e.data())) ++counts[i];
    return true;
  });
  return counts;
}

std::string check_key(FileState& st, int i, std::vector<uint64_t>& counts) {
  KeyFile& k = *st.keys[i];
  TreeWalk w{st, i, k, k.entry_size(), k.copy_size(), {}, {}, 0, false, 0, 0,
             std::vector<uint8_t>(st.geo.slot_size),
             std::vector<uint8_t>(k.entry_size())};
  if (!w.visit(k.header().root, k.header().height, nullptr, nullptr))
    return k.path() + ": " + w.problem;
  if (w.last_next != 0) w.chain_fail(w.last_leaf);
  if (!w.chain_problem.empty()) return k.path() + ": " + w.chain_problem;
  if (w.entries != k.header().count)
    return k.path() + ": entry count " + std::to_string(k.header().count) +
           " but " + std::to_string(w.entries) + " entries";
  const uint64_t want = expected(st, counts)[i];
  if (w.differs || w.entries != want)
    return k.path() + ": entries or record copies differ from the records (" +
           std::to_string(w.entries) + " entries, " + std::to_string(want) +
           " expected)";
  return "";
}

}  // namespace

std::string check_file(File& f) {
  FileState& st = f.state();
  if (!st.open || !st.keys_ok) return "not open with usable keys";
  std::vector<uint64_t> counts;
  for (size_t i = 0; i < st.keys.size(); ++i) {
    std::string r = check_key(st, int(i), counts);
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
  const PageBuffer buffer = page_buffer(kRunBlocks);
  uint8_t* const run = buffer.get();
  const size_t run_size = size_t(kRunBlocks) * kBlockSize;
  for (uint32_t n = 1; n <= f.slots;) {
    // A run starts a block, and a slot never crosses one.
    size_t got = 0;
    e = fs->pread(fd, run, run_size, geo.offset(n), &got);
    for (size_t b = 0; !e && b * kBlockSize < got && n <= f.slots; ++b) {
      for (uint32_t s = 0; s < geo.per_block && n <= f.slots; ++s, ++n) {
        const size_t off = b * kBlockSize + size_t(s) * geo.slot_size;
        if (off + geo.slot_size > got) {
          e = EIO;  // shorter than its size said
          break;
        }
        SlotCopy live;
        switch (decode_slot(geo, n, run + off, &live)) {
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
