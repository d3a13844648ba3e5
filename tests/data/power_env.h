// power_env.h: an in-memory Env that can lose power.
//
// The files live in a MemoryEnv (what the program reads back); each also
// keeps the image last put on the device by sync() and the changes since.
// cut() returns what a machine that lost power at this moment might find on
// its disk: the synced image with a random share of the later changes (in
// order), one of them perhaps torn to a prefix. Directory changes (create,
// rename, unlink) count as done at once; the data services follow each by a
// sync of the file and the directory anyway.
#pragma once

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/files/env.h"
#include "platform/files/memory_env.h"

class PowerEnv final : public platform::files::ForwardingEnv {
 public:
  PowerEnv() : ForwardingEnv(&now_) {}

  int open(const std::string& path, platform::files::Mode mode,
           int* handle) override;
  int close(int handle) override;
  int pwrite(int handle, const void* buf, size_t n, uint64_t offset) override;
  int sync(int handle) override;
  int truncate(int handle, uint64_t size) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;

  // The disk after a power cut, by path.
  std::map<std::string, std::string> cut(std::mt19937& rng) const;
  // The same by sectors: each 512-byte sector written since the last sync
  // holds a random one of its versions since then (the synced one
  // included), and the size is a random one of the file's sizes since then.
  std::map<std::string, std::string> revert_sectors(std::mt19937& rng) const;
  // Every disk cut() can leave, a change torn only to half its bytes (so
  // the first part of a write is on the disk, the rest not): for each file
  // each of its changes since the last sync kept, lost or torn. False when
  // there would be more than `most` (3^changes grows fast), *out then
  // unchanged.
  bool every_cut(size_t most, std::vector<std::map<std::string, std::string>>* out) const;

 private:
  struct Change {
    uint64_t offset;
    std::string bytes;
    bool truncate;  // to offset
  };
  struct File {
    std::string synced;
    std::vector<Change> pending;
  };

  platform::files::MemoryEnv now_;  // the files as the program sees them
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<int, std::shared_ptr<File>> handles_;
};
