#!/usr/bin/env bash
# Prints the table that sums up geospan's speed on one machine: the list's
# keys and its locator at 1,000,000 pairs, import, export, check and print
# of 1,000,000 pairs, and the GeoJSON export of 100,000.
#
#   bench/table.sh [BUILD_DIR] [RUNS]     (build-bench, 5)
#
# BUILD_DIR is a Release build with the benchmarks:
#   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGEOSPAN_TESTS=OFF \
#     -DGEOSPAN_BENCH=ON && cmake --build build-bench
# The pairs come from the benchmarks' seeded generator (bench/pairs_csv), so
# two builds are measured on the same files. Each round runs every
# measurement once, in turn, so that a change in the machine's load touches
# all of them alike; the table gives the median of the rounds and their
# least and greatest. The list figures are list_bench's (three passes of its
# script a run, in microseconds); the commands' are wall times of the
# program, GEOSPAN_SYNC as the environment has it.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-5}
geospan=$build/geospan
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "geospan $(git -C "$source" describe --always --dirty 2>/dev/null || echo '?')," \
     "$(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

"$build/bench/pairs_csv" pairs.csv 1000000
head -n 100001 pairs.csv > pairs100k.csv
mkdir big small
"$geospan" -C small import "$work/pairs100k.csv" > /dev/null

# Appends the wall seconds of the command to the file $1.
timed() {
  local out=$1 t0 t1
  shift
  t0=$(date +%s%N)
  "$@" > /dev/null
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 ))" | awk '{ printf "%.3f\n", $1 / 1e6 }' >> "$out"
}

# Appends list_bench's counter $2 at 1,000,000 pairs (from the JSON in $1) to r.$2.
counter() {
  sed -n "s/^ *\"$2\": \\([0-9.e+-]*\\).*/\\1/p" "$1" | head -n 1 | awk '{ printf "%.3f\n", $1 }' >> "r.$2"
}

for ((round = 1; round <= runs; ++round)); do
  "$build/bench/list_bench" --benchmark_filter='BM_ListKeys/1000000' \
    --benchmark_format=json > list.json 2> /dev/null
  counter list.json pgdn_us_per_key
  counter list.json pgup_us_per_key
  counter list.json us_per_search
  rm -f big/DIST.DAT big/DIST.K01 big/DIST.K02
  timed r.import "$geospan" -C big import "$work/pairs.csv"
  timed r.export "$geospan" -C big export "$work/out.csv"
  timed r.check "$geospan" -C big check
  timed r.print "$geospan" -C big print --to "$work/out.txt"
  timed r.geojson "$geospan" -C small export --geojson "$work/out.geojson"
  rm -f out.csv out.txt out.geojson
done
echo "load average at the end:   $(cut -d' ' -f1-3 /proc/loadavg)"

# One line: the median of the figures in file $1, then the least and the greatest.
line() {
  sort -g "r.$1" | awk -v what="$2" -v unit="$3" '
    { v[NR] = $1 }
    END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%-30s %10.3f %10.3f %10.3f  %s\n", what, m, v[1], v[NR], unit
    }'
}
printf "%-30s %10s %10s %10s  (%d rounds)\n" "" median least greatest "$runs"
line pgdn_us_per_key "list PgDn, 1M pairs" "us a key"
line pgup_us_per_key "list PgUp, 1M pairs" "us a key"
line us_per_search "locator search, 1M pairs" "us a search"
line import "import, 1M pairs" s
line export "export, 1M pairs" s
line check "check, 1M pairs" s
line print "print, 1M pairs" s
line geojson "export --geojson, 100k pairs" s
