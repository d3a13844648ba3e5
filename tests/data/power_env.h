// power_env.h: an in-memory Env that can lose power.
//
// Each file keeps the image last put on the device by sync() and the writes
// since. cut() returns what a machine that lost power at this moment might
// find on its disk: the synced image with a random share of the later
// writes (in order), one of them perhaps torn to a prefix. Directory
// changes (create, rename, unlink) count as done at once; the data
// services follow each by a sync of the file and the directory anyway.
#pragma once

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/files/env.h"

class PowerEnv final : public platform::files::Env {
 public:
  int open(const std::string& path, platform::files::Mode mode,
           int* handle) override;
  int close(int handle) override;
  int pread(int handle, void* buf, size_t n, uint64_t offset,
            size_t* got) override;
  int pwrite(int handle, const void* buf, size_t n, uint64_t offset) override;
  int sync(int handle) override;
  int truncate(int handle, uint64_t size) override;
  int size(int handle, uint64_t* size) override;
  int lock(int) override { return 0; }
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int sync_dir(const std::string&) override { return 0; }
  bool exists(const std::string& path) override { return files_.count(path); }

  // The disk after a power cut, by path.
  std::map<std::string, std::string> cut(std::mt19937& rng) const;
  // The same by sectors: each 512-byte sector written since the last sync
  // holds a random one of its versions since then (the synced one
  // included), and the size is a random one of the file's sizes since then.
  std::map<std::string, std::string> revert_sectors(std::mt19937& rng) const;

 private:
  struct Change {
    uint64_t offset;
    std::string bytes;
    bool truncate;  // to offset
  };
  struct File {
    std::string now, synced;
    std::vector<Change> pending;
  };
  File* at(int handle);

  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<int, std::shared_ptr<File>> handles_;
  int next_ = 3;
};
