// data_fuzz.cpp: libFuzzer target for the data file opener and key walks.
//
// Arbitrary bytes become DIST.DAT, DIST.K01 and DIST.K02 (fuzz_input.h) in
// an in-memory Env. The target runs OPEN (BUILD on 46) and a bounded walk
// through both keys, SETs by value and GETs. A run-time error is a valid
// outcome: the end handler turns it into an exception caught here, so the
// fuzzer goes on; a crash, a sanitizer report or a hang is a finding.
#include <cstdint>
#include <string>

#include "app/dist.h"
#include "fuzz/fuzz_input.h"
#include "platform/end.h"
#include "platform/files/memory_env.h"
#include "services/data/bytes.h"
#include "services/data/crc32c.h"
#include "services/data/dat_format.h"
#include "services/data/keys/key_page.h"
#include "services/data/status.h"

namespace {

struct Ended {};

void end_here(int, const char*) { throw Ended{}; }

void walk(data::Key k, int steps) {
  data::SET(k);
  for (int i = 0; i < steps && !data::EOF_(DIST); ++i) data::NEXT(DIST);
  data::SET(k);
  for (int i = 0; i < steps && !data::BOF(DIST); ++i) data::PREVIOUS(DIST);
  DIS_NAME1.set("M");
  DIS_DIST.set(500);
  data::SET(k, k, 3);
  data::NEXT(DIST);
  data::SKIP(DIST, -2);
  data::PREVIOUS(DIST);
}

uint8_t* at(std::string& s, size_t off) {
  return reinterpret_cast<uint8_t*>(s.data()) + off;
}

// Recomputes the checksums of a key file image: header and tree pages.
void seal_key(std::string& k) {
  if (k.size() >= data::kKeyHeaderSize)
    data::put32(at(k, 68), data::crc32c(0, at(k, 0), 68));
  for (size_t p = data::kPageSize; p + data::kPageSize <= k.size();
       p += data::kPageSize)
    data::seal_page(at(k, p));
}

// Recomputes the checksums of a data file image: header, declaration,
// state copies and both copies of every slot.
void seal_data(std::string& d) {
  if (d.size() < data::kBlockSize) return;
  uint32_t decl = data::get32(at(d, 32));
  if (decl <= data::kDeclMax)
    data::put32(at(d, 36), data::crc32c(0, at(d, data::kDeclOffset), decl));
  data::put32(at(d, 40), data::crc32c(0, at(d, 0), 40));
  for (uint32_t off : data::kStateOffset)
    data::put32(at(d, off + 12), data::crc32c(0, at(d, off), 12));
  data::DataGeometry g(83);
  uint8_t num[4];
  for (uint32_t n = 1; n <= g.count(d.size()); ++n) {
    for (int c = 0; c < 2; ++c) {
      uint8_t* copy = at(d, g.offset(n) + g.copy_offset(c));
      data::put32(num, n);
      data::put32(copy + 85, data::crc32c(data::crc32c(0, num, 4), copy, 85));
    }
  }
}

void run(fuzz::Files files) {
  if (files.mode & 1) {
    seal_data(files.dat);
    seal_key(files.k01);
    seal_key(files.k02);
  }
  platform::files::MemoryEnv mem;
  mem.write_file("DIST.DAT", files.dat);
  if (!files.k01.empty()) mem.write_file("DIST.K01", files.k01);
  if (!files.k02.empty()) mem.write_file("DIST.K02", files.k02);
  data::set_env(&mem);
  try {
    data::OPEN(DIST);
    if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(DIST);
    if (ERRORCODE() == 0) {
      walk(DIS_BY_NAME1, 50);
      walk(DIS_BY_DIST, 50);
      for (uint32_t n = 0; n <= 20; ++n) data::GET(DIST, n);
      data::CLOSE(DIST);
    }
  } catch (const Ended&) {
  }
  data::abandon(DIST);
  data::set_env(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::set_end_handler(end_here);
  data::set_durable(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run(fuzz::split(data, size));
  return 0;
}
