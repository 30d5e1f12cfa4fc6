#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, shows a notification with the installed
# host (on the private test desktop) and removes the package again. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/deb
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DONDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb="$(ls "$build"/ondrel_*.deb | head -n 1)"
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$deb" >/dev/null
trap 'apt-get remove -y -qq ondrel >/dev/null 2>&1 || true' EXIT

config="$(mktemp -d)"
out="$(XDG_CONFIG_HOME="$config" scripts/with-desktop.sh /usr/bin/ondrel-host notify --title T --message M 2>&1)"
rm -rf "$config"
echo "$out"
echo "installed package works"
