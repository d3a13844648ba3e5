// data_floor.h: what one flushed write costs this device, whatever writes it.
//
// A durable ADD, PUT or DELETE is at best one write and one flush of the
// data file; no store can return sooner. So next to the flushed workloads
// the bench measures the device alone, in the directory the stores use, on
// a file of its own (raw POSIX calls, no store code):
//   flush        fdatasync with nothing to write: the device's cache flush
//   overwrite    pwrite of 128 bytes into a block the file has, fdatasync
//                (what PUT and DELETE need)
//   append       pwrite of 128 bytes at the end of the file, fdatasync
//                (what an ADD needs: the new size is flushed with it)
// The best speedup any store could show over SQLite on a flushed workload
// is SQLite's time over these.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/data_work.h"

namespace bench {

struct DeviceFloor {
  double flush_us = 0, overwrite_us = 0, append_us = 0;
};

// Median of `rounds` timings of op(i), in microseconds.
template <typename Op>
double floor_median(int rounds, Op op) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    if (!op(i)) return -1;
    t.push_back(since(t0) * 1e6);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The file is built as the stores build theirs, a slot at a time, so that
// its page cache holds it in the same small pieces.
inline DeviceFloor device_floor(int rounds = 300) {
  DeviceFloor f;
  const char* path = "floor.tmp";
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return f;
  char slot[128];
  std::memset(slot, 'L', sizeof slot);
  constexpr off_t kSlots = 8192;  // 1 MiB
  bool ok = true;
  for (off_t i = 0; i < kSlots && ok; ++i)
    ok = ::pwrite(fd, slot, sizeof slot, i * off_t(sizeof slot)) == sizeof slot;
  ok = ok && ::fdatasync(fd) == 0;
  if (ok) {
    f.flush_us = floor_median(rounds, [&](int) { return ::fdatasync(fd) == 0; });
    f.overwrite_us = floor_median(rounds, [&](int i) {
      off_t at = off_t((i * 97) % kSlots) * off_t(sizeof slot);
      return ::pwrite(fd, slot, sizeof slot, at) == sizeof slot && ::fdatasync(fd) == 0;
    });
    off_t end = kSlots * off_t(sizeof slot);
    f.append_us = floor_median(rounds, [&](int) {
      bool w = ::pwrite(fd, slot, sizeof slot, end) == sizeof slot && ::fdatasync(fd) == 0;
      end += off_t(sizeof slot);
      return w;
    });
  }
  ::close(fd);
  ::unlink(path);
  return f;
}

}  // namespace bench
