#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and fuzzing need.
# Run as root on Debian 12. Safe to run again: apt-get skips what is already there.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev clang-format
  clang-tidy-14
  libxml2-dev zlib1g-dev libboost1.81-dev libutf8proc-dev uuid-dev libplist-dev
  libgtk-3-dev libgtk-layer-shell-dev libwayland-dev
  libsqlite3-dev libsystemd-dev nettle-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcurl4-openssl-dev
  dbus xvfb xauth dunst xdotool libnotify-bin imagemagick
  sway grim weston
  bubblewrap xdg-dbus-proxy xdg-desktop-portal xdg-desktop-portal-gtk
  gettext unicode-data gzip bzip2 python3 file valgrind
  scdoc bash-completion man-db debhelper lintian autopkgtest python3-gi gir1.2-glib-2.0
)

# 32-bit x86 build of the boundary and the utility library.
i386_packages=(
  g++-multilib libxml2-dev:i386 zlib1g-dev:i386
  libgtest-dev:i386 libgmock-dev:i386 libutf8proc-dev:i386 uuid-dev:i386 libplist-dev:i386
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
if [ "${ONDREL_SKIP_I386:-0}" != 1 ]; then
  apt-get install -y -qq --no-install-recommends "${i386_packages[@]}" >/dev/null
fi
echo "install-deps: done"
