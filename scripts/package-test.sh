#!/usr/bin/env bash
# Builds the Debian packages as Debian builds them (scripts/build-debs.sh: dpkg-buildpackage with
# the tests that need no display), lints them, installs the library and the host without the
# GTK module, runs the autopkgtest (debian/tests) on them, and removes them again. Run as root;
# it touches /usr and leaves no ondrel package behind.
#   scripts/package-test.sh [OUT_DIR]      (default build/debs)
#
# lintian --pedantic must report no error, no warning and no hardening tag. Installed without
# the module (libondrel1-desktop, which libondrel1 only recommends), the older platform road
# shows nothing and logs why. autopkgtest installs what each test needs from the packages built
# here; it runs on this machine (the null runner).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/debs}"
# apt takes a package file for a package name unless its path has a slash.
case "$out" in /*) ;; *) out="./$out" ;; esac
bash scripts/build-debs.sh "$out" >/dev/null
packages=(libondrel1 libondrel1-desktop libondrel-dev ondrel-host)
deb() { ls "$out/$1"_*.deb; }
for package in "${packages[@]}"; do
  dpkg-deb --field "$(deb "$package")" Package Version Depends Recommends | sed 's/^/  /'
done
if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
  echo "  dh_auto_test: not run (nocheck)"
else
  grep -E '^[0-9]+% tests passed|tests failed' "$out/build.log" | sed 's/^/  dh_auto_test: /'
fi

lint="$(lintian --pedantic -I --fail-on error,warning "$out"/*.changes 2>&1)" && status=0 || status=$?
lint="$(echo "$lint" | grep -v 'running with root privileges' || true)"
echo "${lint:-(nothing)}" | sed 's/^/  lintian: /'
[ "$status" = 0 ] || { echo "lintian reports errors or warnings"; exit 1; }
if echo "$lint" | grep -q ' hardening-'; then echo "lintian reports a hardening tag"; exit 1; fi

# Every package carries the license of LICENSE in its machine-readable copyright file.
license="$(sed -n '/^Permission/,$p' LICENSE | tr -s ' \n' ' ')"
for package in "${packages[@]}"; do
  copyright="$(dpkg-deb --fsys-tarfile "$(deb "$package")" |
               tar -xO "./usr/share/doc/$package/copyright")"
  echo "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "$package: copyright is not machine-readable"; exit 1; }
  text="$(echo "$copyright" | awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" }
                                   END { printf "%s", text }' |
          sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ')"
  [ "$text" = "$license" ] || { echo "$package: copyright does not carry LICENSE"; exit 1; }
done

export DEBIAN_FRONTEND=noninteractive
# dpkg-query fails for a package this machine has never seen: that one is not installed.
installed() { { dpkg-query -W -f '${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } |
              awk '$1 != "not-installed" {print $2}'; }
[ -z "$(installed)" ] || { echo "ondrel packages are installed already: $(installed)"; exit 1; }
work="$(mktemp -d)"
apt_get() {
  apt-get -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; return 1; }
}
purge() {
  local present
  present="$(installed)"
  [ -z "$present" ] || apt_get purge $present
}
trap 'purge || true; rm -rf "$work"' EXIT

# The host needs only the library package, and the library no GUI toolkit.
apt_get install "$(deb libondrel1)" "$(deb ondrel-host)"
[ "$(installed | sort | tr '\n' ' ')" = "libondrel1 ondrel-host " ] ||
  { echo "installing the host brought: $(installed)"; exit 1; }
ldconfig -p | grep -q 'libondrel.so.1 (' || { echo "ldconfig does not know libondrel.so.1"; exit 1; }
if dpkg-deb --field "$(deb libondrel1)" Depends | grep -q 'libgtk\|libcairo\|libpango\|libgdk'; then
  echo "libondrel1 depends on the GUI toolkit"; exit 1
fi

# Without the module the older road shows nothing, says why, and the host still succeeds.
module="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/ondrel/libondrel-desktop.so"
log="$(XDG_CONFIG_HOME="$work/config" ONDREL_SYSTEM_VERSION=10.7.0 DBUS_SESSION_BUS_ADDRESS=disabled: \
       /usr/bin/ondrel-host --verbose --terminal notify --title Update --message Ready </dev/null 2>&1)" ||
  { echo "the older road without the module failed: $log"; exit 1; }
missing="$(echo "$log" | sed -n 's/.*DesktopModule: desktop module \(.*\) not loaded: .*No such file or directory$/\1/p')"
[ -n "$missing" ] && [ "$(realpath -m "$missing")" = "$module" ] &&
  echo "$log" | grep -q 'no notification controller available' ||
  { echo "the older road without the module: $log"; exit 1; }
echo "installed without libondrel1-desktop: the older road logs that the module is missing"
purge

# The packages' own tests, each with what it depends on.
autopkgtest "$out"/*.deb "$out/source" -- null >"$work/autopkgtest.log" 2>&1 && status=0 || status=$?
sed -n '/^autopkgtest .*: @@@@@@@@@@@@@@@@@@@@ summary/,/: Binaries: /{/^autopkgtest /!p}' \
  "$work/autopkgtest.log" | sed 's/^/  autopkgtest: /'
[ "$status" = 0 ] || { cat "$work/autopkgtest.log"; echo "autopkgtest failed"; exit 1; }

# Removed, nothing of the packages is left.
purge
[ -z "$(installed)" ] || { echo "still installed: $(installed)"; exit 1; }
left="$(ls -d /usr/lib/*/libondrel* /usr/lib/*/ondrel /usr/include/ondrel /usr/share/ondrel \
              /usr/share/doc/libondrel* /usr/share/doc/ondrel-host /usr/bin/ondrel-host \
              /usr/share/man/man1/ondrel-host.1* /usr/share/bash-completion/completions/ondrel-host \
              /usr/share/dbus-1/services/org.ondrel.Host.service \
              2>/dev/null || true)"
[ -z "$left" ] || { echo "left behind after purge: $left"; exit 1; }
if ldconfig -p | grep -q libondrel; then echo "ldconfig still lists libondrel"; exit 1; fi
echo "packages removed cleanly"
