#!/usr/bin/env bash
# Builds the Debian packages libondrel1, libondrel-dev and ondrel-host from the install of a
# built folder configured with CMAKE_INSTALL_PREFIX=/usr (the release preset is), with debhelper
# and the rules in debian/, in a scratch copy so that the source tree stays clean. The target
# `debs` of the build runs it after building what the install takes.
#   scripts/build-debs.sh BUILD_DIR OUT_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
out="$2"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix="$(cache_value CMAKE_INSTALL_PREFIX)"
[ "$prefix" = /usr ] || { echo "$build installs into '$prefix', not /usr"; exit 1; }
version="$(cache_value CMAKE_PROJECT_VERSION)"
packaged="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
[ "$version" = "$packaged" ] ||
  { echo "debian/changelog is at $packaged, the project at $version: add a changelog entry"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
cp -r "$root/debian" "$work/source/"
(cd "$work/source" && ONDREL_PREBUILT="$build" debian/rules binary) >"$work/debhelper.log" 2>&1 ||
  { cat "$work/debhelper.log"; echo "debhelper failed"; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.deb
mv "$work"/*.deb "$out"/
ls "$out"/*.deb
