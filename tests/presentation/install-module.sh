#!/usr/bin/env bash
# install-module.sh BUILD_DIR
# Installs into a temporary prefix; the desktop module must land in the private folder ondrel/
# beside libondrel.so.1 (not in the public library folder), and the installed host on the
# older-platform road must load it from there (and GTK only through it).
set -euo pipefail
build="$1"
# The panel needs an X display: skipped (77) without one, failed inside the test desktop.
if [ -z "${DISPLAY:-}" ]; then
  [ "${ONDREL_INSIDE_DESKTOP:-}" = 1 ] && { echo "an X display is missing inside the test desktop"; exit 1; }
  echo "skipped: needs an X display: run under scripts/with-desktop.sh"; exit 77
fi
work="$(mktemp -d)"
trap 'kill "${bus_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
lib="$(find "$prefix" -name 'libondrel.so.1' | head -n 1)"
[ -n "$lib" ] || { echo "libondrel.so.1 not installed"; exit 1; }
libdir="$(cd "$(dirname "$lib")" && pwd)"
[ -f "$libdir/ondrel/libondrel-desktop.so" ] || { echo "libondrel-desktop.so not in $libdir/ondrel"; exit 1; }
[ ! -e "$libdir/libondrel-desktop.so" ] || { echo "libondrel-desktop.so in the public $libdir"; exit 1; }
if readelf -d "$lib" | grep -q 'NEEDED.*libgtk'; then
  echo "the installed library links GTK"; exit 1
fi

# A session bus without a notification daemon: the extension shows its own panel.
dbus-daemon --session --nofork --print-address=3 --address="unix:tmpdir=$work" \
  3>"$work/bus.address" 2>/dev/null &
bus_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/bus.address" ] && break
  sleep 0.1
done
bus_address="$(head -n 1 "$work/bus.address")"
[ -n "$bus_address" ] || { echo "no private bus"; exit 1; }
out="$(DBUS_SESSION_BUS_ADDRESS="$bus_address" XDG_CONFIG_HOME="$work/config" \
       ONDREL_SYSTEM_VERSION=10.7.0 LD_DEBUG=files \
       "$prefix/bin/ondrel-host" --verbose notify --title Update --message Ready </dev/null 2>&1)"
loaded="$(echo "$out" | sed -n 's/.*file=\(.*libondrel-desktop\.so\) \[0\];  dynamically loaded.*/\1/p' |
          head -n 1)"
[ -n "$loaded" ] || { echo "installed host did not load the module: $out"; exit 1; }
[ "$(cd "$(dirname "$loaded")" && pwd)" = "$libdir/ondrel" ] || { echo "module loaded from $loaded"; exit 1; }
if echo "$out" | grep -q 'no notification controller\|view style\|not loaded'; then
  echo "no panel on the older road: $out"; exit 1
fi
echo "module installed in the library's private folder and loaded from there"
