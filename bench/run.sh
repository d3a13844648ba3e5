#!/usr/bin/env bash
# Runs every benchmark program built in the given build directory, each in a
# fresh temporary directory that is removed afterwards.
# BENCH_FILTER=name runs only the programs whose name contains it. Settings
# of a program pass through the environment (e.g. BENCH_MAX_N for data_bench).
set -euo pipefail
dir=$(cd "${1:-build-bench}/bench" && pwd)
status=0
for b in "$dir"/*_bench; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${BENCH_FILTER:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  work=$(mktemp -d)
  (cd "$work" && "$b") || status=1
  rm -rf "$work"
done
exit $status
