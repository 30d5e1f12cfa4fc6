#!/usr/bin/env bash
# The main job: build the library and the reference host, then show one notification.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then
  ONDREL_SKIP_I386=1 bash scripts/install-deps.sh
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
