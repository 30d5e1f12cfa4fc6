#!/usr/bin/env bash
# Builds the Debian packages, lints them, installs them with apt-get, uses them and removes them
# again. Run as root; it touches /usr and leaves no ondrel package behind.
#   scripts/package-test.sh [BUILD_DIR]
# packages an existing release build configured with CMAKE_INSTALL_PREFIX=/usr (the release
# preset is), or builds one in build/deb.
#
# lintian must report nothing but information. The host and the library are installed first
# without the development package: the host shows a notification on the private test desktop,
# its manual page and bash completion are where man and bash-completion find them. Then the
# development package: a C program built with pkg-config, and one with the CMake package, run.
# Purged at the end, nothing of them is left on the system.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/deb}"
if [ -z "${1:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DONDREL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target debs >/dev/null
packages=(libondrel1 libondrel-dev ondrel-host)
deb() { ls "$build/debs/$1"_*.deb; }
for package in "${packages[@]}"; do
  dpkg-deb --field "$(deb "$package")" Package Version Depends | sed 's/^/  /'
done

# Information tags (the hardening of a build without Debian's flags, no symbols file) are shown;
# an error or a warning fails.
lint="$(lintian --display-info --fail-on error,warning "$build"/debs/*.deb 2>&1)" && status=0 || status=$?
echo "$lint" | grep -v 'running with root privileges' | sed 's/^/  lintian: /' || true
[ "$status" = 0 ] || { echo "lintian reports errors or warnings"; exit 1; }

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
installed() { dpkg-query -W -f '${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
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

# The host needs only the library package.
apt_get install "./$(deb libondrel1)" "./$(deb ondrel-host)"
[ "$(installed | sort | tr '\n' ' ')" = "libondrel1 ondrel-host " ] ||
  { echo "installing the host brought: $(installed)"; exit 1; }
ldconfig -p | grep -q 'libondrel.so.1 (' ||
  { echo "ldconfig does not know libondrel.so.1"; exit 1; }

# On the private desktop: the installed host puts the notification on the daemon.
XDG_CONFIG_HOME="$work/config" scripts/with-desktop.sh bash -c '
  /usr/bin/ondrel-host notify --title "Packaged title" --message "Packaged message" || exit 1
  for _ in $(seq 1 50); do
    dunstctl history 2>/dev/null | grep -q "Packaged title" && exit 0
    [ "$(dunstctl count displayed 2>/dev/null)" -gt 0 ] && dunstctl close-all
    sleep 0.1
  done
  echo "the notification did not reach the daemon"; exit 1' >"$work/run.log" 2>&1 && status=0 || status=$?
grep -v 'fd limit' "$work/run.log" || true
[ "$status" = 0 ] || { echo "the installed host failed"; exit 1; }
echo "installed host: the notification reached the test desktop"

MANPAGER=cat MANWIDTH=80 man ondrel-host 2>/dev/null >"$work/manual.txt" || true
grep -q 'ondrel-host - show desktop notifications' "$work/manual.txt" &&
  grep -q '^EXIT STATUS' "$work/manual.txt" || { echo "man ondrel-host shows no page"; exit 1; }
echo "installed manual page: $(man -w ondrel-host)"
python3 tests/host/cli/completion_test.py /usr/bin/ondrel-host \
  /usr/share/bash-completion/completions/ondrel-host

# A C program against the development package, through pkg-config and through CMake.
apt_get install "./$(deb libondrel-dev)"
cc -std=c11 -Wall -Werror -o "$work/consumer" examples/consumer.c \
   $(pkg-config --cflags --libs ondrel)
out="$("$work/consumer")"
echo "$out" | grep -q '^reply: Success$' || { echo "pkg-config consumer: $out"; exit 1; }
cmake -S examples -B "$work/cmake-consumer" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
out="$("$work/cmake-consumer/consumer")"
echo "$out" | grep -q '^reply: Success$' || { echo "CMake consumer: $out"; exit 1; }
echo "installed development package: programs built with pkg-config and CMake run"

# Removed, nothing of the packages is left.
purge
[ -z "$(installed)" ] || { echo "still installed: $(installed)"; exit 1; }
left="$(ls -d /usr/lib/*/libondrel* /usr/lib/*/ondrel /usr/include/ondrel /usr/share/ondrel \
              /usr/share/doc/libondrel* /usr/share/doc/ondrel-host /usr/bin/ondrel-host \
              /usr/share/man/man1/ondrel-host.1* /usr/share/bash-completion/completions/ondrel-host \
              2>/dev/null || true)"
[ -z "$left" ] || { echo "left behind after purge: $left"; exit 1; }
if ldconfig -p | grep -q libondrel; then echo "ldconfig still lists libondrel"; exit 1; fi
echo "packages removed cleanly"
