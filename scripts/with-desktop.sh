#!/usr/bin/env bash
# Runs a command inside a private desktop: a virtual X server, a session bus of its own and a
# notification daemon (dunst) on it, so that nothing outlives the run. The Wayland tests start
# compositors of their own (tests/presentation/wayland); inside this script they fail, rather
# than skip, when sway, grim or weston is missing.
#   scripts/with-desktop.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${ONDREL_INSIDE_DESKTOP:-}" != 1 ]; then
  unset DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1 ONDREL_INSIDE_DESKTOP=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

runtime="$(mktemp -d)"
trap 'kill "${dunst_pid:-}" 2>/dev/null || true; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
dunst -config "$here/dunstrc.test" >"$runtime/dunst.log" 2>&1 &
dunst_pid=$!
# Wait until the notification service owns its name on this bus.
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
       grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done
"$@"
