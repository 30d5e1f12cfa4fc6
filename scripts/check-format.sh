#!/usr/bin/env bash
# Checks that every C and C++ source of the formatted folders matches .clang-format, with
# clang-format 14 (Debian 12's). With --fix it formats them in place instead.
#
#   scripts/check-format.sh          # exit status 1 and the differences when a file is off
#   scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders whose sources are kept formatted, and the folders below them that are not yet.
# Extend the first list, shorten the second; nothing else in this script names a folder.
formatted=(extension message notification prefs presentation utils host tests bench fuzz examples)
not_yet=()

clang_format=clang-format-14
command -v "$clang_format" >/dev/null || clang_format=clang-format

prune=()
for folder in "${not_yet[@]}"; do
  prune+=(-path "./$folder" -prune -o)
done
mapfile -d '' files < <(find "${formatted[@]/#/./}" "${prune[@]}" -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 |
  sort -z)

if [ "${1:-}" = --fix ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
if ! "$clang_format" --dry-run -Werror "${files[@]}"; then
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
