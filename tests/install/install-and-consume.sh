#!/usr/bin/env bash
# install-and-consume.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
lib="$(find "$prefix" -name 'libondrel.so.1' | head -n 1)"
[ -n "$lib" ] || { echo "libondrel.so.1 not installed"; exit 1; }
readelf -d "$lib" | grep -q 'SONAME.*libondrel.so.1' || { echo "wrong SONAME"; exit 1; }
[ -f "$prefix/include/ondrel/extension/HostInterface.h" ] || { echo "headers missing"; exit 1; }
if grep -rq "$build\|$source" "$prefix" --include='*.cmake' --include='*.pc'; then
  echo "build-tree paths baked into the installed package files"; exit 1
fi
libdir="$(dirname "$lib")"

# No program or library, built or installed, has an empty RUNPATH entry (which the dynamic
# loader reads as the current directory); the installed host looks only in its prefix.
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p'; }
for bin in "$build/bin/ondrel-host" "$prefix/bin/ondrel-host" \
           $(find "$build" "$prefix" -maxdepth 4 -name 'libondrel*.so*' -type f); do
  path="$(runpath "$bin")"
  case ":$path:" in
    ::) ;;
    *::*) echo "$bin: RUNPATH '$path' searches the current directory"; exit 1 ;;
  esac
done
expected="\$ORIGIN/$(realpath --relative-to="$prefix/bin" "$libdir")"
[ "$(runpath "$prefix/bin/ondrel-host")" = "$expected" ] ||
  { echo "installed host RUNPATH '$(runpath "$prefix/bin/ondrel-host")', not '$expected'"; exit 1; }

# The session service: activation file and user unit name the installed program, the interface
# description and its reference are installed.
grep -qx "Exec=$prefix/bin/ondrel-host serve" "$prefix/share/dbus-1/services/org.ondrel.Host.service" ||
  { echo "activation file does not name the installed host"; exit 1; }
unit="$(find "$prefix" -path '*systemd/user/ondrel-host.service')"
grep -qx "ExecStart=$prefix/bin/ondrel-host serve" "$unit" && grep -qx 'BusName=org.ondrel.Host' "$unit" ||
  { echo "user unit missing or wrong: $unit"; exit 1; }
grep -q '<interface name="org.ondrel.Host1">' "$prefix/share/dbus-1/interfaces/org.ondrel.Host1.xml" ||
  { echo "interface description not installed"; exit 1; }
grep -q '^# .*org.ondrel.Host1' "$prefix/share/doc/ondrel-host/dbus-interface.md" ||
  { echo "the interface's reference is not installed with the host"; exit 1; }

# Through the CMake package.
cmake -S "$source/examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
out="$(LD_LIBRARY_PATH="$libdir" "$work/cmake-build/consumer")"
echo "$out" | grep -q '^reply: Success$' || { echo "cmake consumer: $out"; exit 1; }
out="$(LD_LIBRARY_PATH="$libdir" "$work/cmake-build/utilities")" ||
  { echo "cmake utilities program: $out"; exit 1; }

# Through pkg-config, whose file names the install's own folders as they are.
pc_dir="$(dirname "$(find "$prefix" -name ondrel.pc | head -n 1)")"
flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs ondrel | sed 's/ *$//')"
[ "$flags" = "-I$prefix/include/ondrel -L$libdir -londrel" ] ||
  { echo "pkg-config gives '$flags' for the install in $prefix"; exit 1; }
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" "$source/examples/consumer.c" \
   $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs ondrel)
out="$(LD_LIBRARY_PATH="$libdir" "$work/pc-consumer")"
echo "$out" | grep -q '^reply: Success$' || { echo "pkg-config consumer: $out"; exit 1; }
echo "$out" | grep -q 'ZelPrefs_CoreExt GetValue' || { echo "no preferences request: $out"; exit 1; }
# As README tells: the library's folder recorded in the program runs it without LD_LIBRARY_PATH.
cc -std=c11 -Wall -Werror -o "$work/rpath-consumer" "$source/examples/consumer.c" \
   $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs ondrel) \
   -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir ondrel)"
out="$(env -u LD_LIBRARY_PATH "$work/rpath-consumer")"
echo "$out" | grep -q '^reply: Success$' || { echo "consumer with the library's folder: $out"; exit 1; }

# Every installed header stands on its own with only the installed tree.
headers="$(cd "$prefix/include/ondrel" && find . -name '*.h' | sed 's|^\./||' | sort)"
for h in $headers; do
  printf '#include "%s"\nint main() { return 0; }\n' "$h" >"$work/header.cpp"
  c++ -std=c++20 -fsyntax-only -Wall -Werror $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags ondrel) \
     "$work/header.cpp" || { echo "installed header $h does not compile alone"; exit 1; }
done

# The installed host finds the library and its resources relative to its prefix.
out="$(XDG_CONFIG_HOME="$work/config" LANG=fr_FR.UTF-8 "$prefix/bin/ondrel-host" notify --terminal \
        --localize --title "Ondrel is ready" --message "Click here to say hello" </dev/null 2>&1)"
echo "$out" | grep -q 'Ondrel est prêt' || { echo "installed host: $out"; exit 1; }
echo "installed package consumed both ways"
