#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy on the library's and the tests' sources of
# a configured build (its compile_commands.json); exit status 1 on any finding.
#
#   scripts/check-tidy.sh [BUILD_DIR]     # default build/release
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"

# The folders whose sources are checked, and the folders below them that are not yet.
# Extend the first list, shorten the second; nothing else in this script names a folder.
checked=(extension message notification prefs presentation utils host tests)
not_yet=()

if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no $build/compile_commands.json (configure the build first)" >&2
  exit 2
fi
run_tidy=run-clang-tidy-14
command -v "$run_tidy" >/dev/null || run_tidy=run-clang-tidy

source_dir="$PWD"
mapfile -t files < <(python3 - "$build/compile_commands.json" "$source_dir" \
  "${#checked[@]}" "${checked[@]}" "${not_yet[@]}" <<'EOF'
import json, sys
commands, root, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
checked = [f"{root}/{folder}/" for folder in sys.argv[4:4 + count]]
not_yet = [f"{root}/{folder}/" for folder in sys.argv[4 + count:]]
files = {entry["file"] for entry in json.load(open(commands))}
for name in sorted(files):
    if any(name.startswith(f) for f in checked) and not any(name.startswith(f) for f in not_yet):
        print(name)
EOF
)

# The build's flags are GCC's; clang does not know all of its warning options.
"$run_tidy" -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "${files[@]}" >"$build/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u >&2
  echo "check-tidy: findings above (whole output in $build/clang-tidy.log)" >&2
  exit 1
}
echo "check-tidy: ${#files[@]} files clean"
