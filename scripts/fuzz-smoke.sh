#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for a few seconds each, from its seed corpus.
#   scripts/fuzz-smoke.sh BUILD_DIR SECONDS
set -euo pipefail
build="$1"
seconds="${2:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
status=0
for target in "$build"/fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus_seed="$root/fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  [ -d "$corpus_seed" ] && cp -r "$corpus_seed"/. "$work"/
  echo "--- $name (${seconds}s)"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -timeout=10 -print_final_stats=0 -artifact_prefix="$build/" "$work" >"$build/$name.log" 2>&1; then
    tail -n 40 "$build/$name.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
