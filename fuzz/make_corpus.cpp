// make_corpus.cpp: writes the seed corpus of the data fuzz target.
//
// Seeds: a new empty file; three pairs; 70 pairs (a two-level name key that
// still fits the fuzzer's 64 KiB input limit);
// and the three pairs with a key file left dirty (OPEN posts 46); each
// also in the mode that recomputes checksums. Run from
// the tree root: make_corpus fuzz/corpus
#include <cstdio>
#include <string>

#include "app/dist.h"
#include "fuzz/fuzz_input.h"
#include "platform/files/memory_env.h"
#include "services/data/status.h"

namespace {

void save(const std::string& dir, const std::string& name,
          platform::files::MemoryEnv& mem) {
  for (uint8_t mode : {0, 1}) {
    fuzz::Files f{mode, mem.read_file("DIST.DAT"), mem.read_file("DIST.K01"),
                  mem.read_file("DIST.K02")};
    std::string bytes = fuzz::join(f);
    std::string path = dir + "/" + name + (mode ? "-sealed" : "");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

void add(int i) {
  data::CLEAR(DIST);
  std::string name;
  for (int c = 0, n = 3 + i % 5; c < n; ++c) name += char('a' + (i * 7 + c * 3) % 26);
  DIS_NAME1.set(name);
  DIS_DIST.set(i % 9 == 0 ? 0 : i * 12.5);
  data::ADD(DIST);
}

void seed(const std::string& dir, const char* name, int pairs, bool dirty) {
  platform::files::MemoryEnv mem;
  data::set_env(&mem);
  data::CREATE(DIST);
  for (int i = 0; i < pairs; ++i) add(i);
  if (dirty) data::abandon(DIST);
  else data::CLOSE(DIST);
  save(dir, name, mem);
  data::set_env(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "fuzz/corpus";
  data::set_durable(false);
  seed(dir, "empty", 0, false);
  seed(dir, "three", 3, false);
  seed(dir, "two-level", 70, false);
  seed(dir, "dirty", 3, true);
  return 0;
}
