#!/usr/bin/env bash
# Lists the longest functions of the project's own code (every folder but tests/, bench/ and
# fuzz/), with their length in lines from signature to closing brace, as universal-ctags
# (Debian's universal-ctags) finds them.
#
#   scripts/longest-functions.sh [COUNT] [TREE]     # default: 10 of this tree
set -euo pipefail
count="${1:-10}"
tree="${2:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$tree"
folders=()
for folder in */; do
  case "$folder" in
    tests/ | bench/ | fuzz/ | build/ | debian/ | docs/) ;;
    *) folders+=("${folder%/}") ;;
  esac
done
ctags --output-format=json --fields=+neKS --kinds-c++=f --languages=C++ --langmap=C++:+.h \
  -R "${folders[@]}" 2>/dev/null | python3 -c '
import json, sys
rows = []
for line in sys.stdin:
    tag = json.loads(line)
    if "end" not in tag:
        continue
    name = tag["name"]
    scope = tag.get("scope", "")
    # Anonymous namespaces show as __anon...; the name inside is what a reader looks for.
    scope = "::".join(part for part in scope.split("::") if not part.startswith("__anon"))
    rows.append((tag["end"] - tag["line"] + 1, (scope + "::" if scope else "") + name,
                 tag["path"], tag["line"]))
rows.sort(key=lambda row: -row[0])
for lines, name, path, line in rows[:int(sys.argv[1])]:
    print(f"{lines:5}  {name}  {path}:{line}")
' "$count"
