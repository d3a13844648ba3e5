// script.h: a seeded script of changes to DIST and a model of its records,
// shared by the crash and power-loss tests.
#pragma once

#include <map>
#include <random>
#include <string>

#include "services/data/keys/key_check.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace scripted {

struct Pair {
  std::string name;
  double dist = 0;
  bool operator==(const Pair&) const = default;
};
using Model = std::map<uint32_t, Pair>;

enum class Kind { kAdd, kPut, kDelete, kReopen };
struct Change {
  Kind kind;
  uint32_t recno;
  Pair pair;
};

// The script: a seeded stream of changes chosen from the model's records.
class Script {
 public:
  explicit Script(uint32_t seed) : rng_(seed) {}
  Change next(const Model& m, uint32_t slots) {
    int r = pick(100);
    Pair p{name(), pick(4) ? pick(50000) / 10.0 : 0};
    if (r < 3) return Change{Kind::kReopen, 0, {}};
    if (r < 55 || m.size() < 3) return Change{Kind::kAdd, slots + 1, p};
    auto it = m.begin();
    std::advance(it, pick(int(m.size())));
    return Change{r < 80 ? Kind::kPut : Kind::kDelete, it->first, p};
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string name() {
    if (pick(15) == 0) return "";
    std::string s;
    for (int i = 0, n = 1 + pick(6); i < n; ++i)
      s += char((pick(2) ? 'a' : 'A') + pick(26));
    return s;
  }
  std::mt19937 rng_;
};

inline void apply_change(Model& m, const Change& c) {
  if (c.kind == Kind::kAdd || c.kind == Kind::kPut) m[c.recno] = c.pair;
  if (c.kind == Kind::kDelete) m.erase(c.recno);
}

inline uint32_t slots_of(const Model&, uint32_t slots, const Change& c) {
  return c.kind == Kind::kAdd ? c.recno : slots;
}

// Carries out a change on f; false when it reported an error.
inline bool run(data::File& f, const Change& c) {
  if (c.kind == Kind::kReopen) {
    data::CLOSE(f);
    data::OPEN(f);
    return ERRORCODE() == data::kOk;
  }
  if (c.kind != Kind::kAdd) {
    data::GET(f, c.recno);
    if (ERRORCODE()) return false;
  }
  if (c.kind == Kind::kDelete) {
    data::DELETE(f);
  } else {
    data::Field{&f, 9}.set(c.pair.name);
    data::Field{&f, 0}.set(c.pair.dist);
    if (c.kind == Kind::kAdd) data::ADD(f);
    else data::PUT(f);
  }
  return ERRORCODE() == data::kOk;
}

// Opens f (rebuilding on 46), checks it, and reads every live record.
inline Model reopen_and_read(data::File& f) {
  data::OPEN(f);
  if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(f);
  EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(data::check_file(f), "");
  Model m;
  for (uint32_t n = 1; n <= f.state().slots(); ++n) {
    data::GET(f, n);
    if (ERRORCODE()) continue;  // deleted (or found damaged)
    std::string s = data::Field{&f, 9}.str();
    m[n] = Pair{s.substr(0, s.find_last_not_of(' ') + 1),
                data::Field{&f, 0}.num()};
  }
  return m;
}

// The records after a stop: those of every acknowledged change, with the
// change in flight either wholly there or not at all.
inline void expect_after_stop(const Model& acked, const Change* in_flight,
                       const Model& got) {
  if (got == acked) return;
  if (in_flight) {
    Model after = acked;
    apply_change(after, *in_flight);
    if (got == after) return;
  }
  ADD_FAILURE() << "records after the stop match neither state: "
                << got.size() << " records, " << acked.size()
                << " acknowledged";
}

}  // namespace scripted
