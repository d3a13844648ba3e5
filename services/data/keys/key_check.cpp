// key_check.cpp: the header, slot, tree and key-versus-record checks (see
// key_check.h).
#include "services/data/keys/key_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/env.h"
#include "services/data/bytes.h"
#include "services/data/dat_format.h"
#include "services/data/packed.h"
#include "services/data/slot_scan.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

// A walk of one key file's tree in key order, checking each page as it
// comes and summing the fingerprint of its leaf entries with their record
// copies. It holds one internal page per level, never the entries.
struct TreeWalk {
  KeyFile& k;
  int es;
  int copy;  // record copy bytes after each leaf entry
  std::vector<std::vector<uint8_t>> levels;  // the internal page per level
  std::string problem;  // the first tree problem, in walk order
  std::string chain_problem;  // the first leaf chain problem
  uint64_t entries = 0;
  EntrySum sum;
  uint32_t last_leaf = 0, last_next = 0;  // the leaf before, and its link

  TreeWalk(KeyFile& key)
      : k(key), es(key.entry_size()), copy(key.copy_size()),
        levels(key.header().height) {}

  bool fail(const std::string& what, uint32_t pno) {
    if (problem.empty()) problem = what + " at page " + std::to_string(pno);
    return false;
  }
  void chain_fail(uint32_t pno) {
    if (chain_problem.empty())
      chain_problem = "leaf chain broken at page " + std::to_string(pno);
  }

  void leaf(uint32_t pno, const uint8_t* p, int n, size_t step) {
    if (last_leaf != 0 && last_next != pno) chain_fail(last_leaf);
    if (page_prev(p) != last_leaf) chain_fail(pno);
    last_leaf = pno;
    last_next = page_next(p);
    entries += n;
    for (int i = 0; i < n; ++i) sum.add(p + kPageHeader + i * step, step);
  }

  // Visits pno at `depth` levels above the leaves; entries must lie in
  // [lo, hi) (null: unbounded).
  bool visit(uint32_t pno, uint32_t depth, const uint8_t* lo, const uint8_t* hi) {
    // Each page is an operation of its own, so the cache may reuse the
    // frames of the pages walked: an internal page is kept in its level's
    // buffer while its children are walked; a leaf is done with at once.
    k.begin_op();
    const uint8_t* p = k.page(pno);
    uint8_t type = page_type(p);
    int n = page_count(p);
    if (type != (depth == 1 ? kLeaf : kInternal)) return fail("wrong type", pno);
    size_t step = depth == 1 ? es + copy : es + 4;
    const uint8_t* before = nullptr;
    for (int i = 0; i < n; ++i) {
      const uint8_t* cur = p + kPageHeader + i * step;
      if ((lo && std::memcmp(cur, lo, es) < 0) ||
          (hi && std::memcmp(cur, hi, es) >= 0))
        return fail("entry beyond the parent's bounds", pno);
      if (before && std::memcmp(cur, before, es) <= 0)
        return fail("entries out of order", pno);
      before = cur;
    }
    if (depth == 1) {
      leaf(pno, p, n, step);
      return true;
    }
    std::vector<uint8_t>& own = levels[depth - 1];
    own.assign(p, p + kPageSize);
    p = own.data();
    for (int i = 0; i <= n; ++i) {
      uint32_t c = i == 0 ? page_next(p) : get32(p + kPageHeader + (i - 1) * step + es);
      const uint8_t* clo = i == 0 ? lo : p + kPageHeader + (i - 1) * step;
      const uint8_t* chi = i == n ? hi : p + kPageHeader + i * step;
      if (!visit(c, depth - 1, clo, chi)) return false;
    }
    return true;
  }
};

// The entries of the records of file declaration d, added up key by key
// (slot by slot, one live record at a time).
class Expected {
 public:
  Expected(const FileDecl& d, KeySums* sums) : d_(d), sums_(*sums) {
    sums_ = KeySums{};
    sums_.count.assign(size_t(d.key_count), 0);
    sums_.sum.assign(size_t(d.key_count), EntrySum{});
    for (int i = 0; i < d.key_count; ++i)
      size_ = std::max(size_, size_t(d.keys[i].length) + 4 +
                                  record_copy(d.keys[i], d.record_length));
    entry_.resize(size_);
  }
  void add(uint32_t n, const uint8_t* record) {
    for (int i = 0; i < d_.key_count; ++i) {
      const KeyDecl& k = d_.keys[i];
      if (!key_entry(d_, k, record, n, entry_.data())) continue;
      const int copy = record_copy(k, d_.record_length);
      std::memcpy(entry_.data() + k.length + 4, record, size_t(copy));
      ++sums_.count[size_t(i)];
      sums_.sum[size_t(i)].add(entry_.data(), size_t(k.length) + 4 + size_t(copy));
    }
  }

 private:
  const FileDecl& d_;
  KeySums& sums_;
  size_t size_ = 0;
  std::vector<uint8_t> entry_;
};

// Whether sums were taken of the records of st as open, for its keys.
bool sums_fit(FileState& st, const KeySums& sums) {
  const auto& keys = st.keys();
  if (!sums.whole || sums.slots != st.slots() ||
      sums.count.size() != keys.size() || sums.sum.size() != keys.size())
    return false;
  const FileDecl& d = st.decl();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i]->copy_size() != record_copy(d.keys[i], d.record_length) ||
        keys[i]->entry_size() != d.keys[i].length + 4)
      return false;
  return true;
}

// What the keys should hold, from one pass over the records (once).
const KeySums& expected(FileState& st, const KeySums* given, KeySums& own) {
  if (given && sums_fit(st, *given)) return *given;
  if (own.whole) return own;
  Expected e(st.decl(), &own);
  scan_slots(st, [&](uint32_t n, SlotState s, const uint8_t* record) {
    if (s == SlotState::kLive) e.add(n, record);
    return true;
  });
  own.slots = st.slots();
  own.whole = true;
  return own;
}

std::string check_key(FileState& st, int i, const KeySums* given, KeySums& own) {
  KeyFile& k = st.key(i);
  TreeWalk w(k);
  if (!w.visit(k.header().root, k.header().height, nullptr, nullptr))
    return k.path() + ": " + w.problem;
  if (w.last_next != 0) w.chain_fail(w.last_leaf);
  if (!w.chain_problem.empty()) return k.path() + ": " + w.chain_problem;
  if (w.entries != k.header().count)
    return k.path() + ": entry count " + std::to_string(k.header().count) +
           " but " + count_of(w.entries, "entry", "entries");
  const KeySums& want = expected(st, given, own);
  const uint64_t count = want.count[size_t(i)];
  if (w.entries != count || !(w.sum == want.sum[size_t(i)]))
    return k.path() + ": entries or record copies differ from the records (" +
           count_of(w.entries, "entry", "entries") + ", " + std::to_string(count) +
           " expected)";
  return "";
}

// A 64-bit finaliser that spreads every input bit over the whole word.
inline uint64_t spread(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

void EntrySum::add(const uint8_t* bytes, size_t n) {
  // Two chains over the 8-byte words, each a multiply and a shift per word
  // (not linear, unlike a CRC, whose sums cancel in patterns).
  uint64_t x = 0x9E3779B97F4A7C15ull ^ n, y = 0xD6E8FEB86659FD93ull + n;
  auto step = [&](uint64_t w) {
    x = (x ^ w) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    y = (y + w) * 0x94D049BB133111EBull;
    y ^= y >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    step(w);
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, bytes + i, n - i);
    step(w);
  }
  a += spread(x);
  b += spread(y);
}

std::string check_file(File& f, const KeySums* sums) {
  FileState& st = f.state();
  if (!st.open() || !st.keys_ok()) return "not open with usable keys";
  KeySums own;
  for (size_t i = 0; i < st.keys().size(); ++i) {
    std::string r = check_key(st, int(i), sums, own);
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

SlotCensus census_slots(const FileDecl& d, const std::string& path,
                        KeySums* sums) {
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
  uint8_t mark[kStateSize] = {};
  size_t got = 0;
  if (!e) e = fs->pread(fd, mark, kStateSize, kLoadMarkOffset, &got);
  if (e) {
    fs->close(fd);
    found(path + " cannot be read: " + platform::files::error_text(e));
    return f;
  }
  // The slots of an unfinished load are no records: counted apart.
  uint32_t committed = 0;
  if (got == kStateSize && decode_load_mark(mark, &committed)) {
    const uint32_t slots = geo.count(size);
    f.unfinished = slots > committed ? slots - committed : 0;
    f.import_left = true;
    tail = Tail{};
    tail.slots = std::min(committed, geo.count(size));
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
  KeySums none;
  Expected expect(d, sums ? sums : &none);
  const PageBuffer buffer = page_buffer(kRunBlocks);
  uint8_t* const run = buffer.get();
  const size_t run_size = size_t(kRunBlocks) * kBlockSize;
  uint32_t n = 1;
  while (n <= f.slots) {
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
          case SlotState::kLive:
            ++f.live;
            if (sums) expect.add(n, live.record);
            break;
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
  if (sums) {
    sums->slots = f.slots;
    sums->whole = f.damaged == 0 && n > f.slots;
  }
  if (f.tail > 0)
    found(path + " ends in a record cut short (" + count_of(f.tail, "byte", "bytes") + ")");
  return f;
}

}  // namespace data
