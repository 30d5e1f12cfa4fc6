#!/usr/bin/env bash
# sandbox-test.sh [--own NAME]... PROGRAM [ARGS...]
# Runs the sandbox tests on a sandbox desktop of their own (scripts/with-sandbox.sh, given the
# options before PROGRAM, which makes an X display of its own when there is none). Without bubblewrap, xdg-dbus-proxy or the portals
# they are skipped (77); inside the test desktop (scripts/with-desktop.sh) they never are.
set -euo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
for program in bwrap xdg-dbus-proxy dunst dunstctl dbus-monitor /usr/libexec/xdg-desktop-portal \
  /usr/libexec/xdg-desktop-portal-gtk /usr/libexec/xdg-permission-store; do
  if ! command -v "$program" >/dev/null; then
    if [ "${ONDREL_INSIDE_DESKTOP:-}" = 1 ]; then
      echo "$program is missing inside the test desktop"
      exit 1
    fi
    echo "skipped: needs $program: run scripts/install-deps.sh"
    exit 77
  fi
done
exec "$scripts/with-sandbox.sh" "$@"
