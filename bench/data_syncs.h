// data_syncs.h: counts the flushes (fsync, fdatasync) the process makes.
//
// data_bench.cpp defines fsync() and fdatasync() itself; being in the
// executable, those definitions take the place of the C library's for our
// data file code and for libsqlite3 alike, so both sides are counted the same
// way, at the system-call boundary. Each call is put down to the file it
// flushes (by /proc/self/fd) and then made with syscall(2).
#pragma once

namespace bench {

struct SyncCounts {
  long data = 0;   // the data file itself: DIST.DAT, dist.db
  long other = 0;  // key files, journal or WAL, directories
  SyncCounts operator-(const SyncCounts& o) const {
    return {data - o.data, other - o.other};
  }
};

SyncCounts sync_counts();

}  // namespace bench
