#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for a few seconds each, from its seed corpus,
# as many at a time as there are cores. A crash, a leak or a time-out fails the smoke. Once all
# have ended, each target's result is printed once, in the order of their paths (with the end
# of its log when it failed).
#   scripts/fuzz-smoke.sh BUILD_DIR SECONDS
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"

# Writes the target's result to $build/<target>.result; its libFuzzer output goes to the .log.
run_one() {
  local target="$1" seconds="$2" root="$3" build="$4"
  local name work runs
  name="$(basename "$target")"
  work="$(mktemp -d "$build/$name-corpus.XXXXXX")"  # in the build folder, not the shared /tmp
  [ -d "$root/fuzz/corpus/${name#fuzz_}" ] && cp -r "$root/fuzz/corpus/${name#fuzz_}"/. "$work"/
  if ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$name-" "$work" \
       >"$build/$name.log" 2>&1; then
    runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$name.log" |
            grep -o '[0-9]*$')"
    echo "--- $name: clean (${runs:-?} runs in ${seconds}s)" >"$build/$name.result"
  else
    { echo "--- $name: FAILED"; tail -n 40 "$build/$name.log"; } >"$build/$name.result"
  fi
  rm -rf "$work"
}
export -f run_one

targets=$(find "$build/fuzz" -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz targets in $build"; exit 1; }
for target in $targets; do
  rm -f "$build/$(basename "$target").result"
done
echo "$targets" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$root" "$build"

failed=0
for target in $targets; do
  result="$build/$(basename "$target").result"
  if [ -f "$result" ]; then
    cat "$result"
    head -n 1 "$result" | grep -q ': clean (' || failed=$((failed + 1))
  else
    echo "--- $(basename "$target"): no result"
    failed=$((failed + 1))
  fi
done
echo "fuzz smoke: $(echo "$targets" | wc -l) targets, $failed failed"
[ "$failed" = 0 ]
