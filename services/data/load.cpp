// load.cpp: LOAD_BEGIN, LOAD, LOAD_COMMIT and LOAD_CANCEL, many records
// appended as one change.
//
// LOAD_BEGIN writes the load mark (dat_format.h) with the slot count, and
// flushes it before any slot is written. LOAD encodes each slot into a
// buffer that goes to the file in sequential writes of about 1 MiB.
// LOAD_COMMIT writes the rest, flushes, marks the key files dirty, and
// clears the mark (flushed): that one write makes every loaded record a
// record. Until then a stop at any point (kill, power loss) leaves slots
// that the next OPEN cuts off, and the key files untouched. A write that
// fails undoes the load as far as the disk allows (file cut back, mark
// cleared) before the run ends; what it cannot undo the next OPEN does.
//
// After the commit the keys are brought into step: a load of at least a
// quarter as many records as the file held rebuilds them (BUILD sorts each
// key at once, which beats entering each record); a smaller one enters its
// records one by one, read back in large reads. Each record is an
// operation of its own for the key caches, so that pages it touched may
// leave them and changed ones go out once the dirty limit is reached (the
// key files are marked dirty by then): memory stays bounded.
#include <cstring>

#include "platform/files/env.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

constexpr size_t kLoadBytes = size_t(1) << 20;  // per write
constexpr uint32_t kReadBlocks = 256;           // 1 MiB per read back
constexpr uint32_t kBuildQuarters = 4;

int write_mark(FileState& st, bool pending, bool sync = true) {
  uint8_t mark[kStateSize] = {};
  if (pending) encode_load_mark(mark, st.load().start());
  int e = st.env()->pwrite(st.fd(), mark, kStateSize, kLoadMarkOffset);
  if (!e && sync && durable()) e = st.env()->sync(st.fd());
  return e;
}

// Cuts the loaded slots off and clears the mark; an errno value or 0.
int undo_load(FileState& st) {
  DataFile& df = st.data();
  const uint32_t start = st.load().start();
  df.set_slots(start);
  df.reset_cache();
  // The size from the file: a failed write may have put a part of itself.
  uint64_t end = df.geo().end_of(start);
  uint64_t size = 0;
  int e = st.env()->size(st.fd(), &size);
  if (!e) df.set_size(size);
  if (!e && size > end) {
    e = st.env()->truncate(st.fd(), end);
    if (!e) e = st.env()->sync(st.fd());
    if (!e) df.set_size(end);
  }
  if (!e) e = write_mark(st, false);
  st.load().reset();
  return e;
}

[[noreturn]] void fail_load(FileState& st, int err, const std::string& what) {
  undo_load(st);  // best effort: the next OPEN finishes it
  st.fail(kWriteFault, err, what);
}

void write_buffer(FileState& st) {
  Load& load = st.load();
  std::vector<uint8_t>& buf = load.buffer();
  if (buf.empty()) return;
  int e = st.env()->pwrite(st.fd(), buf.data(), buf.size(), load.at());
  if (e) fail_load(st, e, "write failed");
  uint64_t end = load.at() + buf.size();
  if (end > st.data().size()) st.data().set_size(end);
  load.written(st.geo().offset(st.slots() + 1));
}

// Enters the loaded records into the keys, reading them back in runs of
// whole blocks (no slot crosses a block).
void enter_loaded(FileState& st, uint32_t first) {
  const FileDecl& d = st.decl();
  std::vector<uint8_t> run(size_t(kReadBlocks) * kBlockSize);
  std::vector<uint8_t> entry(512);
  uint32_t n = first;
  const DataGeometry& g = st.geo();
  while (n <= st.slots()) {
    uint64_t at = g.offset(n) / kBlockSize * kBlockSize;
    size_t got = 0;
    int e = st.env()->pread(st.fd(), run.data(), run.size(), at, &got);
    if (e) st.fail(kReadFault, e, "read failed");
    for (; n <= st.slots() && g.offset(n) + g.slot_size <= at + got; ++n) {
      SlotCopy live;
      if (decode_slot(g, n, run.data() + (g.offset(n) - at), &live) !=
          SlotState::kLive)
        st.fail(kInvalidDataFile, 0, "record " + std::to_string(n) + " is damaged");
      for (int i = 0; i < d.key_count; ++i) st.key(i).begin_op();
      for (int i = 0; i < d.key_count; ++i) {
        if (!st.entry_of(i, live.record, n, entry.data())) continue;
        if (!st.key(i).insert(entry.data(), live.record))
          st.fail(st.key(i).path(), kInvalidKeyFile, 0, "entry already present");
      }
    }
    if (got < run.size() && n <= st.slots())
      st.fail(kInvalidDataFile, 0, "ends before its last record");
  }
}

}  // namespace

void LOAD_BEGIN(File& f) {
  FileState& st = f.state();
  if (!st.writable("LOAD_BEGIN")) return;
  if (st.loading()) return post_error(kOk);
  st.check_still_named();
  st.load().begin(st.slots(), st.geo().offset(st.slots() + 1));
  st.load().buffer().reserve(kLoadBytes + kBlockSize);
  if (int e = write_mark(st, true)) {
    undo_load(st);
    st.fail(kWriteFault, e, "load mark write failed");
  }
  st.keys_out_of_step();  // key operations wait for the commit
  post_error(kOk);
}

void LOAD(File& f) {
  FileState& st = f.state();
  st.begin_op("LOAD");
  if (!st.open() || !st.loading()) return post_error(kRecordNotAvailable);
  if (st.slots() >= 0xFFFFFFF0u) fail_load(st, 0, "file is full");
  const DataGeometry& g = st.geo();
  uint32_t n = st.slots() + 1;
  std::vector<uint8_t>& buf = st.load().buffer();
  size_t at = size_t(g.offset(n) - st.load().at());
  buf.resize(at + g.slot_size);  // block padding stays zero
  encode_slot(g, n, f.buffer(), kLive, buf.data() + at);
  st.data().set_slots(n);
  if (buf.size() >= kLoadBytes) write_buffer(st);
  post_error(kOk);
}

void LOAD_COMMIT(File& f) {
  FileState& st = f.state();
  st.begin_op("LOAD_COMMIT");
  if (!st.open() || !st.loading()) return post_error(kRecordNotAvailable);
  if (st.slots() == st.load().start()) {  // nothing loaded: nothing to commit
    if (int e = undo_load(st)) st.fail(kWriteFault, e, "cannot clear the load mark");
    st.keys_in_step();
    return post_error(kOk);
  }
  // A file renamed over this one since the load began: nothing committed.
  st.check_still_named();
  write_buffer(st);
  if (durable())
    if (int e = st.env()->sync(st.fd())) fail_load(st, e, "flush failed");
  st.begin_change();  // the key files dirty on disk before the records count
  // BUILD writes key files that count the loaded records, so the commit
  // must be on the device first; entered one by one, the keys are marked
  // clean only by CLOSE, whose flush of the data file carries the commit.
  const uint32_t start = st.load().start();
  const bool build = uint64_t(st.slots() - start) * kBuildQuarters >= start;
  if (int e = write_mark(st, false, build)) fail_load(st, e, "commit failed");
  st.load().reset();
  st.keys_in_step();
  st.data().reset_cache();
  st.set_current(0);
  if (build) return BUILD(f);
  enter_loaded(st, start + 1);
  post_error(kOk);
}

void LOAD_CANCEL(File& f) {
  FileState& st = f.state();
  st.begin_op("LOAD_CANCEL");
  if (!st.open() || !st.loading()) return post_error(kOk);
  if (int e = undo_load(st)) st.fail(kWriteFault, e, "cannot undo the load");
  st.keys_in_step();  // untouched by the load
  post_error(kOk);
}

}  // namespace data
