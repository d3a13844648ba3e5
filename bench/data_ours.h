// data_ours.h: our side of the data benchmark: DIST through the data file
// services, exactly as the program's procedures use it.
//
// Reads go through the record buffer (NEXT, PREVIOUS, GET), writes through
// ADD, PUT and DELETE on the buffer. A page from an anchor is one
// SET(DIS_BY_NAME1, DIS_BY_NAME1, recno) followed by NEXT (or PREVIOUS); the
// anchor itself, read again, is left out. Not durable: the data file's
// flush is switched off with data::set_durable(false) (what GEOSPAN_SYNC=0
// does); durable is the default.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dist.h"
#include "bench/data_store.h"
#include "services/data/data_ops.h"
#include "services/data/keys/key_cache.h"
#include "services/data/status.h"

namespace bench {

constexpr double kListCache = 0.25;  // the share of DIS_BY_NAME1 the list caches

// The memory of our two key files' page caches, in KiB: each holds its
// default frames, and while the list is open the name key holds its share
// (at least the default, at most what CACHE grants). SQLite gets as much
// page cache.
inline long key_cache_kib(bool list) {
  constexpr long kFrameKib = data::kPageSize / 1024;
  long name_frames = static_cast<long>(data::kDefaultFrames);
  struct stat st;
  if (list && stat("DIST.K02", &st) == 0) {
    long share = static_cast<long>(kListCache * static_cast<double>(st.st_size) / data::kPageSize);
    name_frames = std::clamp(share, name_frames, static_cast<long>(data::kMaxCacheFrames));
  }
  return (name_frames + static_cast<long>(data::kDefaultFrames)) * kFrameKib;
}

class OurStore : public Store {
 public:
  const char* name() const override { return "ours"; }

  void create() override {
    std::remove("DIST.DAT");
    std::remove("DIST.K01");
    std::remove("DIST.K02");
    data::CREATE(DIST);
    check("CREATE");
  }
  void open() override {
    data::OPEN(DIST);
    check("OPEN");
  }
  void close() override { data::CLOSE(DIST); }
  void set_durable(bool durable) override { data::set_durable(durable); }
  void list_cache(bool on) override {
    if (on) data::CACHE(DIS_BY_NAME1, kListCache); else data::RELEASE(DIS_BY_NAME1);
    check("CACHE");
  }

  void add(const Pair& p, uint32_t recno) override {
    DIS_DIST.set(p.dist());
    DIS_LAT1.set(p.lat1);
    DIS_LM1.set(p.lm1);
    DIS_LAT2.set(p.lat2);
    DIS_LM2.set(p.lm2);
    DIS_LON1.set(p.lon1);
    DIS_LNM1.set(p.lnm1);
    DIS_LON2.set(p.lon2);
    DIS_LNM2.set(p.lnm2);
    DIS_NAME1.set(p.name1);
    DIS_NAME2.set(p.name2);
    data::ADD(DIST);
    check("ADD");
    if (data::POINTER(DIST) != recno) mismatch("ADD", recno);
  }
  void put_name1(uint32_t recno, const std::string& name1) override {
    data::GET(DIST, recno);
    check("GET");
    DIS_NAME1.set(name1);
    data::PUT(DIST);
    check("PUT");
  }
  void remove(uint32_t recno) override {
    data::GET(DIST, recno);
    check("GET");
    data::DELETE(DIST);
    check("DELETE");
  }
  void build() override {
    data::BUILD(DIST);
    check("BUILD");
  }

  int seek(const std::string& prefix, Row* out, int n) override {
    DIS_NAME1.set(prefix);
    data::SET(DIS_BY_NAME1, DIS_BY_NAME1);
    return read(true, 0, out, n);
  }
  int page(const Row* anchor, bool forward, Row* out, int n) override {
    if (!anchor) {
      data::SET(DIS_BY_NAME1);
      return read(forward, 0, out, n);
    }
    DIS_NAME1.set(std::string_view(anchor->key, kNameLen));
    data::SET(DIS_BY_NAME1, DIS_BY_NAME1, anchor->recno);
    return read(forward, anchor->recno, out, n);
  }

 private:
  // Reads up to n records in key order into out, leaving out `skip`.
  int read(bool forward, uint32_t skip, Row* out, int n) {
    int got = 0;
    while (got < n) {
      if (forward) data::NEXT(DIST); else data::PREVIOUS(DIST);
      if (ERRORCODE() != 0) break;
      Row& r = out[got];
      r.recno = data::POINTER(DIST);
      std::memcpy(r.key, DIST.buffer() + DIS_NAME1.decl().offset, kNameLen);
      fold_key(r.key);
      if (r.recno != skip) ++got;
      skip = 0;  // only the first record read can be the anchor
    }
    return got;
  }
  static void check(const char* op) {
    if (ERRORCODE() == 0) return;
    std::fprintf(stderr, "ours: %s: %d %s\n", op, ERRORCODE(), ERROR());
    std::exit(2);
  }
  static void mismatch(const char* op, uint32_t want) {
    std::fprintf(stderr, "ours: %s gave record %u, expected %u\n", op,
                 data::POINTER(DIST), want);
    std::exit(2);
  }
};

}  // namespace bench
