#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, shows a notification with the installed
# host (on the private test desktop) and removes the package again. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
# scripts/package-test.sh [BUILD_DIR]: packages an existing release build configured with
# CMAKE_INSTALL_PREFIX=/usr (the release preset is), or builds one in build/deb.
build="${1:-build/deb}"
if [ -z "${1:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DONDREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb="$(ls "$build"/ondrel_*.deb | head -n 1)"
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$deb" >/dev/null
trap 'apt-get remove -y -qq ondrel >/dev/null 2>&1 || true' EXIT

config="$(mktemp -d)"
# On the private desktop: the installed host puts the notification on the daemon.
XDG_CONFIG_HOME="$config" scripts/with-desktop.sh bash -c '
  /usr/bin/ondrel-host notify --title "Packaged title" --message "Packaged message" || exit 1
  for _ in $(seq 1 50); do
    dunstctl history 2>/dev/null | grep -q "Packaged title" && exit 0
    [ "$(dunstctl count displayed 2>/dev/null)" -gt 0 ] && dunstctl close-all
    sleep 0.1
  done
  echo "the notification did not reach the daemon"; exit 1' >"$config/run.log" 2>&1 && status=0 || status=$?
grep -v 'fd limit' "$config/run.log" || true
rm -rf "$config"
[ "$status" = 0 ] || { echo "installed package failed"; exit 1; }
echo "installed package works"
