#!/usr/bin/env bash
# Builds the data fuzz target with clang (libFuzzer, ASan, UBSan) in its own
# build directory, replays the seed corpus, then fuzzes for FUZZ_SECONDS
# (default 60). New inputs go to a scratch corpus, not into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${FUZZ_BUILD:-build-fuzz}
secs=${FUZZ_SECONDS:-60}
mkdir -p "$out"
srcs=(services/data/*.cpp services/data/keys/*.cpp platform/files/*.cpp app/dist.cpp)
flags=(-std=c++20 -g -O1 -I. -fno-omit-frame-pointer)
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined fuzz/data_fuzz.cpp "${srcs[@]}" \
  -o "$out/data_fuzz"
if [ -z "$(ls -A fuzz/corpus 2>/dev/null)" ]; then
  clang++ "${flags[@]}" fuzz/make_corpus.cpp "${srcs[@]}" -o "$out/make_corpus"
  "$out/make_corpus" fuzz/corpus
fi
echo "== replay the seed corpus"
"$out/data_fuzz" -runs=0 fuzz/corpus
echo "== fuzz for ${secs}s"
mkdir -p "$out/corpus"
"$out/data_fuzz" -max_total_time="$secs" -max_len=65536 -timeout=10 \
  -rss_limit_mb=1024 -print_final_stats=1 "$out/corpus" fuzz/corpus
