// check_file: each kind of damage to a key file, or to the records behind
// it, gives its own finding (or, for a page that fails its seal, the
// run-time error naming the key file); a sound file gives none.
#include "services/data/keys/key_check.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "services/data/bytes.h"
#include "services/data/dat_format.h"
#include "services/data/keys/key_file.h"
#include "services/data/keys/key_page.h"
#include "tests/data/testutil.h"

namespace {

// Builds a small DIST with known key files, damages copies of the file images in memory, writes
// them back and compares what check_file says with the expected text. KeyImage gives access to the
// pages and entries of one image, and the fixture's key() and check() load an image and run the
// check. Nothing reaches the files until an image is written back, and a changed page has to be
// sealed again first, or the seal error would hide the finding wanted. The expected counts all
// follow from this number of pairs.
constexpr int kPairs = 100;

// A key file image taken apart enough to damage it.
struct KeyImage {
  std::string bytes;
  // A decoded copy: a change to h reaches bytes only through write_header().
  data::KeyHeader h;
  // An entry is the key value and a 4-byte record number, so es is the key length plus 4. In a
  // leaf the record copy follows, if the key has one, so step is es plus the copy's length.
  int es = 0, step = 0;  // entry size; leaf entry and copy

  uint8_t* page(uint32_t pno) {
    return reinterpret_cast<uint8_t*>(bytes.data()) + size_t(pno) * data::kPageSize;
  }
  // For leaves only: entries of an internal page are es + 4 bytes apart, not step.
  uint8_t* entry(uint32_t pno, int i) {
    return page(pno) + data::kPageHeader + i * step;
  }
  // The root's children (the leaves when the height is 2).
  std::vector<uint32_t> children() {
    uint8_t* r = page(h.root);
    // An internal page keeps its first child in the next-page field and one more child after each
    // separator, so a root with n entries has n + 1 children.
    std::vector<uint32_t> c{data::page_next(r)};
    for (int i = 0; i < data::page_count(r); ++i)
      c.push_back(data::get32(r + data::kPageHeader + i * (es + 4) + es));
    return c;
  }
  void seal(uint32_t pno) { data::seal_page(page(pno)); }
  void write_header() {
    std::vector<uint8_t> p(data::kPageSize);
    data::encode_key_header(h, p.data());
    // Replaces as many bytes as it removes, so the pages behind the header keep their offsets.
    bytes.replace(0, data::kKeyHeaderSize,
                  reinterpret_cast<const char*>(p.data()), data::kKeyHeaderSize);
  }
};

class KeyCheckTest : public DataTest {
 protected:
  // 100 pairs in name and distance order, record 7 with a blank From name,
  // record 11 with no distance, record 9 deleted; the keys rebuilt packed.
  void SetUp() override {
    // Of the 100 pairs each key ends up with 98 entries: both lack the deleted record 9, DIST.K01
    // (by distance) also lacks 11, and DIST.K02 (by name) also lacks 7.
    DataTest::SetUp();
    create();
    for (int i = 1; i <= kPairs; ++i) {
      char name[16];
      // Zero padding makes name order equal record order: Name002 sorts before Name010.
      std::snprintf(name, sizeof name, "Name%03d", i);
      add(i == 7 ? "" : name, i == 11 ? 0 : i);
    }
    data::GET(DIST, 9);
    data::DELETE(DIST);
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    data::CLOSE(DIST);
  }

  KeyImage key(const std::string& path) {
    KeyImage k;
    k.bytes = mem.read_file(path);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(k.bytes.data());
    EXPECT_TRUE(data::decode_key_header(p, k.bytes.size(), &k.h));
    k.es = k.h.length + 4;
    k.step = k.es + k.h.copy;
    return k;
  }

  // What check_file says of the files as they are: its finding, or the
  // run-time error that ended it. It says the same with the sums of the
  // census pass (as `check` runs it) as with its own pass over the records.
  std::string check() {
    // The sums are taken before OPEN, straight from the data file, and must be whole to stand in
    // for check_file's own pass.
    data::KeySums sums;
    data::census_slots(DIST_DECL, "DIST.DAT", &sums);
    EXPECT_TRUE(sums.whole);
    data::OPEN(DIST);
    EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
    try {
      std::string r = data::check_file(DIST);
      EXPECT_EQ(data::check_file(DIST, &sums), r);
      data::CLOSE(DIST);
      return r;
    } catch (const Ended& e) {
      return "ended: " + e.message;
    }
  }
  // Index of the entry of record n in leaf pno.
  static int entry_of(KeyImage& k, uint32_t pno, uint32_t n) {
    for (int i = 0; i < data::page_count(k.page(pno)); ++i)
      if (data::get32be(k.entry(pno, i) + k.h.length) == n) return i;
    ADD_FAILURE() << "no entry of record " << n;
    return 0;
  }
};

TEST_F(KeyCheckTest, EachKindOfDamageHasItsFinding) {
  {
    KeyImage k2 = key("DIST.K02");
    // The cases below rely on this shape: DIST.K02 has a root over at least three leaves, since
    // children()[2] is used, and DIST.K01 is a single leaf, page 1, without record copies.
    ASSERT_EQ(k2.h.height, 2u);
    ASSERT_GE(k2.children().size(), 3u);
    ASSERT_GT(k2.h.copy, 0);
    KeyImage k1 = key("DIST.K01");
    ASSERT_EQ(k1.h.height, 1u);
    ASSERT_EQ(k1.h.copy, 0);
  }
  const std::string k1_differ =
      "DIST.K01: entries or record copies differ from the records ";
  const std::string k2_differ =
      "DIST.K02: entries or record copies differ from the records ";
  struct Case {
    const char* what;
    // Changes one of the two images and returns the finding expected for it.
    std::function<std::string(KeyImage& k1, KeyImage& k2)> damage;  // finding
  };
  const Case cases[] = {
      {"a leaf typed as an internal page",
       [](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[1];
         k.page(l)[0] = data::kInternal;
         k.seal(l);
         return "DIST.K02: wrong type at page " + std::to_string(l);
       }},
      {"two entries swapped in a leaf",
       [](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[1];
         // Whole entries are exchanged, record copies included, so each still agrees with its
         // record and only the order is wrong.
         std::string a(reinterpret_cast<char*>(k.entry(l, 0)), k.step);
         std::memcpy(k.entry(l, 0), k.entry(l, 1), k.step);
         std::memcpy(k.entry(l, 1), a.data(), k.step);
         k.seal(l);
         return "DIST.K02: entries out of order at page " + std::to_string(l);
       }},
      {"an entry below its separator",
       [](KeyImage&, KeyImage& k) {
         uint32_t l0 = k.children()[0], l1 = k.children()[1];
         int last = data::page_count(k.page(l0)) - 1;
         // The copied entry is smaller than the one it replaces, so order inside the leaf still
         // holds and only the separator in the root shows the fault.
         std::memcpy(k.entry(l1, 0), k.entry(l0, last), k.step);
         k.seal(l1);
         return "DIST.K02: entry beyond the parent's bounds at page " +
                std::to_string(l1);
       }},
      {"a leaf's previous link wrong",
       [](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[1];
         data::set_page_prev(k.page(l), 0);
         k.seal(l);
         return "DIST.K02: leaf chain broken at page " + std::to_string(l);
       }},
      {"a leaf's next link wrong",
       [](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[0];
         // Skips over the second leaf. The target is a real leaf, so only comparing the chain with
         // the root's children reveals it.
         data::set_page_next(k.page(l), k.children()[2]);
         k.seal(l);
         return "DIST.K02: leaf chain broken at page " + std::to_string(l);
       }},
      {"the last leaf linked onwards",
       [](KeyImage&, KeyImage& k) {
         uint32_t l = k.children().back();
         data::set_page_next(k.page(l), k.children()[0]);
         k.seal(l);
         return "DIST.K02: leaf chain broken at page " + std::to_string(l);
       }},
      {"the header's entry count wrong",
       [](KeyImage& k, KeyImage&) {
         // The leaf still has 98 entries while the header now says 99. No page is touched, so no
         // seal is needed.
         k.h.count += 1;
         k.write_header();
         return std::string("DIST.K01: entry count 99 but 98 entries");
       }},
      {"an entry dropped, the count with it",
       [=](KeyImage& k, KeyImage&) {
         // Lowering the page's count cuts off the last entry. The header count is lowered too, so
         // that the two agree on 97 and only the comparison with the records can tell.
         data::set_page_count(k.page(1), data::page_count(k.page(1)) - 1);
         k.seal(1);
         k.h.count -= 1;
         k.write_header();
         return k1_differ + "(97 entries, 98 expected)";
       }},
      {"an entry naming another record",
       [=](KeyImage& k, KeyImage&) {
         // Entry 3 belongs to record 4 and now names 5. The distances are untouched, so order and
         // counts stay right and the contents alone differ.
         uint8_t* e = k.entry(1, 3);
         data::put32be(e + k.h.length, data::get32be(e + k.h.length) + 1);
         k.seal(1);
         return k1_differ + "(98 entries, 98 expected)";
       }},
      {"an entry naming the deleted record",
       [=](KeyImage& k, KeyImage&) {
         // Record 8's entry now names 9, whose slot is deleted.
         uint8_t* e = k.entry(1, entry_of(k, 1, 8));
         data::put32be(e + k.h.length, 9);
         k.seal(1);
         return k1_differ + "(98 entries, 98 expected)";
       }},
      {"an entry naming the next entry's record: that one named twice, its "
       "own missing",
       [=](KeyImage& k, KeyImage&) {
         uint8_t* e = k.entry(1, entry_of(k, 1, 20));
         data::put32be(e + k.h.length, 21);
         k.seal(1);
         return k1_differ + "(98 entries, 98 expected)";
       }},
      {"an entry naming a record past the end",
       [=](KeyImage& k, KeyImage&) {
         uint8_t* e = k.entry(1, data::page_count(k.page(1)) - 1);
         // Names record 105 in a file of 100 slots, which must give a finding and not a failed
         // read.
         data::put32be(e + k.h.length, kPairs + 5);
         k.seal(1);
         return k1_differ + "(98 entries, 98 expected)";
       }},
      {"a record copy that differs from its record",
       [=](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[1];
         k.entry(l, 2)[k.es + 60] ^= 1;  // in the copy's To name
         k.seal(l);
         return k2_differ + "(98 entries, 98 expected)";
       }},
      {"the last byte of a record copy changed",
       [=](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[2];
         // Changes the very end of the copy, to show that the comparison covers its full length.
         k.entry(l, 0)[k.step - 1] ^= 0x80;
         k.seal(l);
         return k2_differ + "(98 entries, 98 expected)";
       }},
      {"the record copies of two entries swapped",
       [=](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[1];
         // Keys and record numbers stay in place and both copies are true images of some record,
         // so a total over the copies alone would not change. Each copy has to be tied to its own
         // entry.
         std::string a(reinterpret_cast<char*>(k.entry(l, 0) + k.es), k.h.copy);
         std::memcpy(k.entry(l, 0) + k.es, k.entry(l, 1) + k.es, k.h.copy);
         std::memcpy(k.entry(l, 1) + k.es, a.data(), k.h.copy);
         k.seal(l);
         return k2_differ + "(98 entries, 98 expected)";
       }},
      {"a leaf page that fails its seal",
       [](KeyImage&, KeyImage& k) {
         // Left unsealed on purpose: reading the page ends the check with a run-time error in
         // place of a finding.
         k.page(k.children()[1])[40] ^= 1;
         return std::string("ended: ");
       }},
      {"a page holding another page's number",
       [](KeyImage&, KeyImage& k) {
         uint32_t l = k.children()[1];
         // The page is sealed after the change, so the seal matches and the wrong page number is
         // what ends the check.
         data::put32(k.page(l) + 4, l + 1);
         k.seal(l);
         return std::string("ended: ");
       }},
  };
  const std::string k1_good = mem.read_file("DIST.K01");
  const std::string k2_good = mem.read_file("DIST.K02");
  // The undamaged files must give no finding, or the results of the cases would prove nothing.
  EXPECT_EQ(check(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyImage k1 = key("DIST.K01"), k2 = key("DIST.K02");
    const std::string want = c.damage(k1, k2);
    mem.write_file("DIST.K01", k1.bytes);
    mem.write_file("DIST.K02", k2.bytes);
    const std::string got = check();
    // For these cases only the start of the text is fixed; the rest of the message just has to
    // name the key file.
    if (want == "ended: ") {
      EXPECT_EQ(got.rfind(want, 0), 0u) << got;
      EXPECT_NE(got.find("DIST.K02"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, want);
    }
    // key() reads the stored files, so without this the damage of one case would carry over into
    // the next.
    mem.write_file("DIST.K01", k1_good);
    mem.write_file("DIST.K02", k2_good);
  }
}

// Damage to the records the keys were built from.
TEST_F(KeyCheckTest, RecordsThatChangedUnderTheKeys) {
  const data::DataGeometry g(DIST_DECL.record_length);
  const std::string good = mem.read_file("DIST.DAT");
  struct Case {
    const char* what;
    uint32_t slot;
    uint8_t status;
    const char* finding;
  };
  // The key files are not touched, so the entries stay at 98 and only the expected number moves.
  // Record 20 is in both keys and DIST.K01 is the one reported; 7 is only in DIST.K01 and 11 only
  // in DIST.K02, so each of those shows in one key.
  const Case cases[] = {
      {"a live record deleted", 20, data::kDeleted,
       "DIST.K01: entries or record copies differ from the records "
       "(98 entries, 97 expected)"},
      {"a deleted record live again", 9, data::kLive,
       "DIST.K01: entries or record copies differ from the records "
       "(98 entries, 99 expected)"},
      {"a blank-named record deleted", 7, data::kDeleted,
       "DIST.K01: entries or record copies differ from the records "
       "(98 entries, 97 expected)"},
      {"a record without distance deleted", 11, data::kDeleted,
       "DIST.K02: entries or record copies differ from the records "
       "(98 entries, 97 expected)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The slot written anew, whole, with the other status.
    std::string img = good;
    std::vector<uint8_t> slot(img.begin() + long(g.offset(c.slot)),
                              img.begin() + long(g.offset(c.slot) + g.slot_size));
    data::SlotCopy was;
    ASSERT_NE(data::decode_slot(g, c.slot, slot.data(), &was), data::SlotState::kBad);
    // Copied out first, so that encode_slot does not read the record from the buffer it is
    // writing.
    const std::vector<uint8_t> rec(was.record, was.record + g.record_length);
    data::encode_slot(g, c.slot, rec.data(), c.status, slot.data());
    img.replace(g.offset(c.slot), g.slot_size, reinterpret_cast<char*>(slot.data()),
                g.slot_size);
    mem.write_file("DIST.DAT", img);
    EXPECT_EQ(check(), c.finding);
  }
  // A record whose name changed without its keys: a valid slot image.
  std::string img = good;
  std::vector<uint8_t> slot(img.begin() + long(g.offset(30)),
                            img.begin() + long(g.offset(30) + g.slot_size));
  data::SlotCopy live;
  ASSERT_EQ(data::decode_slot(g, 30, slot.data(), &live), data::SlotState::kLive);
  std::vector<uint8_t> rec(live.record, live.record + g.record_length);
  // The distance is unchanged and DIST.K01 holds no record copies, so that key still agrees; the
  // fault shows in DIST.K02, with equal counts.
  rec[23] = 'Z';
  data::encode_slot(g, 30, rec.data(), data::kLive, slot.data());
  img.replace(g.offset(30), g.slot_size, reinterpret_cast<char*>(slot.data()),
              g.slot_size);
  mem.write_file("DIST.DAT", img);
  EXPECT_EQ(check(),
            "DIST.K02: entries or record copies differ from the records "
            "(98 entries, 98 expected)");
}

}  // namespace
