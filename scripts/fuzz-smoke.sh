#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for a few seconds each, from its seed corpus,
# as many at a time as there are cores. A crash, a leak or a time-out fails the smoke.
#   scripts/fuzz-smoke.sh BUILD_DIR SECONDS
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"

run_one() {
  local target="$1" seconds="$2" root="$3" build="$4"
  local name work
  name="$(basename "$target")"
  work="$(mktemp -d)"
  [ -d "$root/fuzz/corpus/${name#fuzz_}" ] && cp -r "$root/fuzz/corpus/${name#fuzz_}"/. "$work"/
  if ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$name-" "$work" \
       >"$build/$name.log" 2>&1; then
    echo "--- $name: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$name.log" | grep -o '[0-9]*$') runs in ${seconds}s)"
    rm -rf "$work"
  else
    echo "--- $name: FAILED"
    tail -n 40 "$build/$name.log"
    rm -rf "$work"
    return 1
  fi
}
export -f run_one

targets=$(find "$build/fuzz" -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz targets in $build"; exit 1; }
echo "$targets" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$root" "$build"
