#!/usr/bin/env bash
# Prints a checksum of each output the program makes of the same 1,000,000
# pairs (the benchmarks' seeded pairs, bench/pairs_csv): the report, the CSV
# export (by name, by distance, with the geodesic column) and the GeoJSON
# export, so that two builds can be shown to write the same bytes.
#
#   bench/outputs.sh [BUILD_DIR] [PAIRS]     (build-bench, 1000000)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
pairs=${2:-1000000}
geospan=$build/geospan
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/pairs_csv" pairs.csv "$pairs"
"$geospan" import pairs.csv > /dev/null
# One output at a time, so that the disk holds one at most.
out() {
  local name=$1
  shift
  "$@"
  echo "$(sha256sum < out | cut -c1-64)  $name"
  rm -f out
}
out "print" "$geospan" print --to out
out "export" "$geospan" export out
out "export --by distance" "$geospan" export --by distance out
out "export --geodesic" "$geospan" export --geodesic out
out "export --geojson" "$geospan" export --geojson out
