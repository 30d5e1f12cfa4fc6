#!/usr/bin/env bash
# Installs what is needed (as root, Debian 12), builds every configuration and runs every test:
# the formatting check, release (with clang-tidy), AddressSanitizer+UndefinedBehaviorSanitizer,
# 32-bit x86, ThreadSanitizer (the concurrency tests) and a short libFuzzer smoke of every fuzz
# target (built with clang, which also checks the thread-safety annotations); as root also the
# Debian packages, built the way Debian builds them and tried with their autopkgtest.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ]; then
  bash scripts/install-deps.sh
fi

jobs="$(nproc)"

echo "=== format (at ${SECONDS} s) ==="
bash scripts/check-format.sh

# Unicode's normalization conformance file ships compressed; the NFC tests read it whole.
if [ -f /usr/share/unicode/NormalizationTest.txt.bz2 ]; then
  mkdir -p build
  bzip2 -dc /usr/share/unicode/NormalizationTest.txt.bz2 >build/NormalizationTest.txt
  export ONDREL_NORMALIZATION_TEST="$PWD/build/NormalizationTest.txt"
fi
run_preset() {
  local preset="$1"
  echo "=== $preset (at ${SECONDS} s) ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  scripts/with-desktop.sh ctest --preset "$preset" -j "$jobs" --timeout 300
}

presets="${ONDREL_PRESETS:-release asan m32 tsan}"
for preset in $presets; do
  run_preset "$preset"
  if [ "$preset" = release ] && [ "${ONDREL_SKIP_TIDY:-0}" != 1 ]; then
    echo "=== clang-tidy (at ${SECONDS} s) ==="
    bash scripts/check-tidy.sh build/release
  fi
done

# Built by dpkg-buildpackage from a copy of the tree, linted, installed and tried (autopkgtest).
# The packages' own build runs no tests here (nocheck, unless DEB_BUILD_OPTIONS says otherwise):
# the presets above ran them all; it would double the step's time.
if [ "$(id -u)" = 0 ] && [ "${ONDREL_SKIP_PACKAGES:-0}" != 1 ]; then
  echo "=== Debian packages (at ${SECONDS} s) ==="
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS-nocheck}" bash scripts/package-test.sh build/debs
fi

if [ "${ONDREL_SKIP_FUZZ:-0}" != 1 ]; then
  echo "=== fuzz (at ${SECONDS} s) ==="
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/fuzz-smoke.sh build/fuzz "${ONDREL_FUZZ_SECONDS:-20}"
fi
echo "all builds and tests passed in ${SECONDS} s"
