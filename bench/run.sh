#!/usr/bin/env bash
# Runs every benchmark program built in the given build directory.
# BENCH_FILTER=name runs only the programs whose name contains it.
set -euo pipefail
dir=${1:-build-bench}/bench
for b in "$dir"/*_bench; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${BENCH_FILTER:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  (cd "$(mktemp -d)" && "$b")
done
