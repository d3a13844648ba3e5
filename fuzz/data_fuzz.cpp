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

void run(const fuzz::Files& files) {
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
