// pairs_csv.cpp: writes the commands benchmark's pairs as a CSV file, for
// bench/table.sh and for timing the program by hand.
//
//   pairs_csv FILE N [SEED]   (SEED: 19890704, the commands benchmark's)
#include <cstdio>
#include <cstdlib>

#include "bench/data_gen.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::atol(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: %s FILE N [SEED]\n", argv[0]);
    return 2;
  }
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 19890704;
  if (!bench::write_pairs_csv(argv[1], std::atol(argv[2]), seed)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
