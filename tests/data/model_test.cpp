// Random operations on DIST against a model (std::multimap per key), with a
// fixed seed, the tree and key check after changes, and reopening between
// rounds so the key files are read back from their pages; now and then
// records come in bulk (a load, or APPENDs and a BUILD). The open file's
// own invariants are checked after every operation (in debug builds).
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/data/keys/key_check.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

using data::EOF_;
using data::NEXT;
using data::POINTER;
using data::PREVIOUS;
using data::SET;

struct Rec {
  std::string name;
  double dist;
};

std::string fold(std::string s) {
  s.resize(30, ' ');
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

class ModelTest : public DataTest {
 protected:
  std::mt19937 rng{20240601};
  std::map<uint32_t, Rec> live;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // The open file's invariants, asserted in debug builds.
  static void held() { DIST.state().check(); }

  std::string random_name() {
    static const char* stems[] = {"oslo", "Rome", "LIMA", "bern", "Nice",
                                  "kiev", "Riga", "Baku", "Doha", "Lodz"};
    if (pick(20) == 0) return "";
    std::string s = stems[pick(10)];
    int extra = pick(4);
    for (int i = 0; i < extra; ++i) s += char((pick(2) ? 'a' : 'A') + pick(26));
    return s;
  }

  double random_dist() {
    int r = pick(10);
    return r == 0 ? 0 : r == 1 ? -pick(500) : pick(200000) / 100.0;
  }

  // The model's name key: (folded name, recno) in order.
  std::multimap<std::string, uint32_t> name_key() {
    std::multimap<std::string, uint32_t> m;
    for (auto& [n, r] : live)
      if (r.name.find_first_not_of(' ') != std::string::npos)
        m.emplace(fold(r.name), n);  // recno order within equals: map order
    return m;
  }

  std::vector<uint32_t> model_order() {
    std::vector<uint32_t> v;
    for (auto& [k, n] : name_key()) v.push_back(n);
    return v;
  }

  std::vector<uint32_t> forward() {
    std::vector<uint32_t> v;
    SET(DIS_BY_NAME1);
    held();
    while (!EOF_(DIST)) {
      NEXT(DIST);
      held();
      if (ERRORCODE()) break;
      v.push_back(POINTER(DIST));
    }
    return v;
  }

  std::vector<uint32_t> backward() {
    std::vector<uint32_t> v;
    SET(DIS_BY_NAME1);
    held();
    while (!data::BOF(DIST)) {
      PREVIOUS(DIST);
      held();
      if (ERRORCODE()) break;
      v.insert(v.begin(), POINTER(DIST));
    }
    return v;
  }

  uint32_t random_live() {
    auto it = live.begin();
    std::advance(it, pick(int(live.size())));
    return it->first;
  }

  void step() {
    int op = pick(10);
    if (op < 5 || live.size() < 5) {
      Rec r{random_name(), random_dist()};
      uint32_t n = add(r.name, r.dist);
      held();
      live[n] = r;
      return;
    }
    uint32_t n = random_live();
    data::GET(DIST, n);
    held();
    ASSERT_EQ(ERRORCODE(), data::kOk);
    if (op < 8) {
      Rec r{pick(2) ? random_name() : live[n].name, random_dist()};
      DIS_NAME1.set(r.name);
      DIS_DIST.set(r.dist);
      data::PUT(DIST);
      held();
      ASSERT_EQ(ERRORCODE(), data::kOk);
      live[n] = r;
    } else {
      data::DELETE(DIST);
      held();
      ASSERT_EQ(ERRORCODE(), data::kOk);
      live.erase(n);
    }
  }

  // Records added in bulk: a load committed or cancelled, or APPENDs and
  // the BUILD that brings the keys into step with them.
  void bulk() {
    const uint32_t before = DIST.state().slots();
    const int kind = pick(3);  // 0 load committed, 1 cancelled, 2 appends
    if (kind < 2) {
      data::LOAD_BEGIN(DIST);
      held();
      ASSERT_EQ(ERRORCODE(), data::kOk);
    }
    std::vector<Rec> recs(size_t(1 + pick(30)));
    for (Rec& r : recs) {
      r = Rec{random_name(), random_dist()};
      data::CLEAR(DIST);
      DIS_NAME1.set(r.name);
      DIS_NAME2.set("TO");
      DIS_DIST.set(r.dist);
      if (kind < 2) data::LOAD(DIST); else data::APPEND(DIST);
      held();
      ASSERT_EQ(ERRORCODE(), data::kOk);
    }
    if (kind == 1) {
      data::LOAD_CANCEL(DIST);
      held();
      ASSERT_EQ(ERRORCODE(), data::kOk);
      return;
    }
    if (kind == 0) data::LOAD_COMMIT(DIST); else data::BUILD(DIST);
    held();
    ASSERT_EQ(ERRORCODE(), data::kOk);
    for (size_t j = 0; j < recs.size(); ++j)
      live[before + 1 + uint32_t(j)] = recs[j];
  }

  // A SET by value and position, then a NEXT and a PREVIOUS, against the model.
  void probe() {
    std::string name = random_name();
    uint32_t pos = uint32_t(pick(int(live.size()) + 2));
    auto key = name_key();
    std::vector<std::pair<std::string, uint32_t>> order(key.begin(), key.end());
    std::pair<std::string, uint32_t> target{fold(name), pos};
    auto ge = std::lower_bound(order.begin(), order.end(), target);
    DIS_NAME1.set(name);
    SET(DIS_BY_NAME1, DIS_BY_NAME1, pos);
    held();
    NEXT(DIST);
    held();
    if (ge == order.end()) {
      EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
    } else {
      EXPECT_EQ(POINTER(DIST), ge->second) << name << " " << pos;
    }
    DIS_NAME1.set(name);
    SET(DIS_BY_NAME1, DIS_BY_NAME1, pos);
    held();
    PREVIOUS(DIST);
    held();
    auto le = std::upper_bound(order.begin(), order.end(), target);
    if (le == order.begin()) {
      EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
    } else {
      EXPECT_EQ(POINTER(DIST), std::prev(le)->second) << name << " " << pos;
    }
  }
};

TEST_F(ModelTest, RandomOperationsAgreeWithModel) {
  std::printf("seed 20240601\n");
  create();
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 700; ++i) {
      step();
      if (round == 0 && i < 200) {
        ASSERT_EQ(data::check_file(DIST), "") << i;
      }
      if (i % 50 == 0) probe();
      if (i % 100 == 99) bulk();
    }
    ASSERT_EQ(data::check_file(DIST), "") << "round " << round;
    ASSERT_EQ(forward(), model_order());
    ASSERT_EQ(backward(), model_order());
    data::CLOSE(DIST);
    held();
    data::OPEN(DIST);
    held();
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  }
}

// A walk that changes the keys as it goes, through a cache far smaller than
// the tree: the record just read renamed or deleted, others added, renamed
// or deleted. Each move goes on from the entry read last, as it was read:
// NEXT to the first entry after it in the keys as they are now, PREVIOUS to
// the last one before it; and EOF and BOF, asked after the change, say
// whether there is such an entry.
TEST_F(ModelTest, WalkThatChangesAsItGoesGoesOnFromTheEntryReadLast) {
  create();
  data::set_durable(false);
  for (auto& k : DIST.state().keys()) {
    k->set_capacity(16);
    k->set_dirty_limit(8);
  }
  for (int i = 0; i < 1000; ++i) {
    Rec r{random_name(), random_dist()};
    live[add(r.name, r.dist)] = r;
  }
  using Entry = std::pair<std::string, uint32_t>;
  std::optional<Entry> ref;  // none: before the first
  SET(DIS_BY_NAME1);
  int moves = 0, back = 0;
  for (;; ++moves) {
    ASSERT_LT(moves, 20000);
    auto key = name_key();
    std::vector<Entry> order(key.begin(), key.end());
    bool forward = !ref || pick(5) != 0;
    auto at = !ref ? order.begin()
              : forward ? std::upper_bound(order.begin(), order.end(), *ref)
                        : std::lower_bound(order.begin(), order.end(), *ref);
    if (forward) {
      NEXT(DIST);
      held();
      if (at == order.end()) {
        ASSERT_EQ(ERRORCODE(), data::kRecordNotAvailable) << moves;
        break;
      }
    } else {
      PREVIOUS(DIST);
      held();
      ++back;
      if (at == order.begin()) {
        ASSERT_EQ(ERRORCODE(), data::kRecordNotAvailable) << moves;
        ref.reset();
        continue;
      }
      --at;
    }
    ASSERT_EQ(ERRORCODE(), data::kOk) << moves;
    ASSERT_EQ(POINTER(DIST), at->second) << moves;
    ref = *at;
    uint32_t n = at->second;
    switch (pick(8)) {
      case 0:  // the record read, renamed
        live[n].name = random_name();
        DIS_NAME1.set(live[n].name);
        data::PUT(DIST);
        break;
      case 1:  // the record read, deleted
        data::DELETE(DIST);
        live.erase(n);
        break;
      case 2: {  // another record, added
        Rec r{random_name(), random_dist()};
        live[add(r.name, r.dist)] = r;
        break;
      }
      case 3:  // another record, renamed or deleted
        n = random_live();
        data::GET(DIST, n);
        ASSERT_EQ(ERRORCODE(), data::kOk);
        if (pick(2)) {
          live[n].name = random_name();
          DIS_NAME1.set(live[n].name);
          data::PUT(DIST);
        } else {
          data::DELETE(DIST);
          live.erase(n);
        }
        break;
      default:  // nothing changed
        break;
    }
    held();
    ASSERT_EQ(ERRORCODE(), data::kOk) << moves;
    auto now = name_key();
    std::vector<Entry> changed(now.begin(), now.end());
    ASSERT_EQ(EOF_(DIST), std::upper_bound(changed.begin(), changed.end(),
                                           *ref) == changed.end())
        << moves;
    ASSERT_EQ(data::BOF(DIST), std::lower_bound(changed.begin(), changed.end(),
                                                *ref) == changed.begin())
        << moves;
  }
  EXPECT_GT(back, 100);
  EXPECT_GT(moves, 800);
  EXPECT_EQ(data::check_file(DIST), "");
  EXPECT_EQ(forward(), model_order());
}

// Enough names to split internal pages (height 3) with a cache far smaller
// than the tree, then BUILD packs the tree and the same order comes back.
TEST_F(ModelTest, DeepTreeThroughSmallCacheThenBuild) {
  create();
  data::set_durable(false);
  for (auto& k : DIST.state().keys()) {
    k->set_capacity(16);
    k->set_dirty_limit(8);  // changed pages written back many times
  }
  for (int i = 0; i < 16000; ++i) {
    std::string name;
    for (int c = 0; c < 8; ++c) name += char('a' + pick(26));
    live[add(name, pick(1000))] = Rec{name, 0};
  }
  for (int i = 0; i < 2000; ++i) {
    uint32_t n = random_live();
    data::GET(DIST, n);
    data::DELETE(DIST);
    live.erase(n);
  }
  ASSERT_EQ(data::check_file(DIST), "");
  ASSERT_GE(DIST.state().keys()[1]->header().height, 3u);
  std::vector<uint32_t> want = model_order();
  ASSERT_EQ(forward(), want);
  ASSERT_EQ(backward(), want);
  data::CACHE(DIS_BY_NAME1, 0.25);
  EXPECT_GT(DIST.state().keys()[1]->capacity(), 16u);
  ASSERT_EQ(forward(), want);
  data::RELEASE(DIS_BY_NAME1);
  EXPECT_EQ(DIST.state().keys()[1]->capacity(), data::kDefaultFrames);
  data::CLOSE(DIST);
  held();
  data::OPEN(DIST);
  held();
  ASSERT_EQ(ERRORCODE(), data::kOk);
  ASSERT_EQ(forward(), want);
  data::BUILD(DIST);
  held();
  ASSERT_EQ(ERRORCODE(), data::kOk);
  ASSERT_EQ(data::check_file(DIST), "");
  ASSERT_EQ(forward(), want);
  ASSERT_EQ(backward(), want);
}

}  // namespace
