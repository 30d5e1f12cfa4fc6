#!/usr/bin/env bash
# Builds the Debian packages the way Debian builds them, `dpkg-buildpackage -us -uc -b` with the
# rules in debian/, in a scratch copy of the source tree, so that the tree and its parent folder
# stay clean. The build's dependencies must be installed (scripts/install-deps.sh installs
# them).
#   scripts/build-debs.sh OUT_DIR
# OUT_DIR receives the packages (*.deb, with their debug symbols), the .changes and .buildinfo
# files, the build's log (build.log), and source/, the copy of the tree the packages were built
# from (its debian/tests are what autopkgtest runs). DEB_BUILD_OPTIONS is passed on (nocheck:
# no tests); its parallel= is the number of processors unless it gives one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"

version="$(sed -n 's/^project(Ondrel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
packaged="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
[ "$version" = "$packaged" ] ||
  { echo "debian/changelog is at $packaged, the project at $version: add a changelog entry"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The tree as a clone has it: no build folders, no version control.
copy() {
  mkdir -p "$1"
  tar -C "$root" --exclude-vcs --exclude='./build*' --exclude=./out --exclude='./obj-*' \
      --exclude=./.cache -cf - . | tar -C "$1" -xf -
}
copy "$work/ondrel-$version"
options="${DEB_BUILD_OPTIONS:-}"
[[ " $options " == *" parallel="* ]] || options="parallel=$(nproc) $options"
(cd "$work/ondrel-$version" && DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1 ||
  { tail -n 100 "$work/build.log"; echo "dpkg-buildpackage failed (log: the lines above)"; exit 1; }

mkdir -p "$out"
rm -rf "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out/build.log" "$out/source"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work/build.log" "$out"/
copy "$out/source"
ls "$out"/*.deb
