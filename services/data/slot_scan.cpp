// slot_scan.cpp: see slot_scan.h.
#include "services/data/slot_scan.h"

#include <cstring>
#include <vector>

#include "platform/files/env.h"
#include "services/data/keys/key_cache.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {

namespace {
constexpr uint32_t kRunBlocks = 256;  // 1 MiB a read
}  // namespace

void scan_slots(FileState& st,
                const std::function<bool(uint32_t, SlotState,
                                         const uint8_t*)>& each) {
  const DataGeometry& geo = st.geo();
  const PageBuffer buffer = page_buffer(kRunBlocks);
  uint8_t* const run = buffer.get();
  // Taken once, before the first visit: slots appended by a visitor during the scan are not
  // visited.
  const uint32_t last = st.committed();
  uint32_t n = 1;
  while (n <= last) {
    // Runs start at the block of slot n; a slot never crosses a block.
    const uint32_t first = n - (n - 1) % geo.per_block;
    size_t got = 0;
    int e = st.env()->pread(st.fd(), run, size_t(kRunBlocks) * kBlockSize,
                            geo.offset(first), &got);
    const size_t skip = size_t(n - first) * geo.slot_size;
    // The read must reach the end of slot n itself; then the loop below handles at least that
    // slot, and every pass moves n on. An errno or a short read goes by single slots instead.
    if (e || got < skip + geo.slot_size) {
      // read_slot ends the run with what it finds, or reads the slot alone.
      const SlotState state = st.read_slot(n);
      // The record points into the slot image of the DataFile here, and into the run buffer below.
      // Both are written over by later reads, so a visitor must copy what it wants to keep.
      const uint8_t* record =
          state == SlotState::kLive ? st.data().live().record : nullptr;
      if (!each(n, state, record)) return;
      ++n;
      continue;
    }
    for (uint32_t m = first; m <= last; ++m) {
      const uint32_t b = (m - first) / geo.per_block;
      const size_t off = size_t(b) * kBlockSize +
                         size_t((m - first) % geo.per_block) * geo.slot_size;
      if (off + geo.slot_size > got) break;  // the next run reads on from m
      // Slots before n in its block were visited already. With 20 slots a block and n = 45, the
      // run starts at slot 41, and 41 to 44 are passed over.
      if (m < n) continue;
      SlotCopy live;
      const SlotState state = decode_slot(geo, m, run + off, &live);
      if (state == SlotState::kBad) st.read_slot(m);  // ends the run
      if (!each(m, state, state == SlotState::kLive ? live.record : nullptr))
        return;
      n = m + 1;
    }
  }
}

void each_record(File& f, const std::function<bool(uint32_t)>& visit) {
  FileState& st = f.state();
  st.begin_op("GET");
  if (!st.open()) return;
  const uint32_t record_length = f.decl().record_length;
  scan_slots(st, [&](uint32_t n, SlotState, const uint8_t* record) {
    // A slot without a live record goes on to the next one, leaving the buffer and the current
    // record alone.
    if (!record) return true;
    std::memcpy(f.buffer(), record, record_length);
    st.set_current(n);
    return visit(n);
  });
}

uint64_t entries(Key k) {
  FileState& st = k.file->state();
  // The cast turns a negative index into a huge one, so this test catches it as well. The count
  // comes from the key header, without a scan.
  if (!st.open() || size_t(k.index) >= st.keys().size()) return 0;
  return st.key(k.index).header().count;
}

}  // namespace data
