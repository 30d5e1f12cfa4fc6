#!/usr/bin/env bash
# notify-roads.sh OLD_HOST NEW_HOST [ROUNDS]: one notification as a whole process, each road
# against notify-send on the same dunst, in interleaved rounds; prints the median of each and
# the shared objects each program maps at start. Run under scripts/with-desktop.sh.
#   OLD_HOST   an ondrel-host that shows notifications in its own process (e.g. a build of an
#              earlier commit)
#   NEW_HOST   this tree's ondrel-host: without a session service (the host in its own process
#              after the service could not be reached), then through a running `serve`
set -euo pipefail
old="$1" new="$2" rounds="${3:-40}"
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'kill "${service:-}" 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT

ms() {  # runs "$@" quietly; prints its wall time in ms
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2) / 1000}'; }
objects() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true; }

declare -A times
run_rounds() {  # name=command ... pairs, interleaved
  for _ in $(seq "$rounds"); do
    for pair in "$@"; do
      name="${pair%%=*}"
      eval "cmd=(${pair#*=})"
      times[$name]+="$(ms "${cmd[@]}") "
      dunstctl close-all
    done
  done
}
title=("Build finished" "3 of 7 tests passed")
"$old" notify "${title[@]}" >/dev/null 2>&1  # creates the preferences database
run_rounds "old=\"$old\" notify \"Build finished\" \"3 of 7 tests passed\"" \
           "fallback=\"$new\" notify \"Build finished\" \"3 of 7 tests passed\"" \
           "notify_send=/usr/bin/notify-send \"Build finished\" \"3 of 7 tests passed\""
old_objects=$(objects "$old" notify "${title[@]}")
fallback_objects=$(objects "$new" notify "${title[@]}")
"$new" serve --idle-exit 0 2>/dev/null &
service=$!
for _ in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.ondrel.Host 2>/dev/null | grep -q true && break
  sleep 0.05
done
run_rounds "service=\"$new\" notify \"Build finished\" \"3 of 7 tests passed\"" \
           "notify_send_2=/usr/bin/notify-send \"Build finished\" \"3 of 7 tests passed\""
service_objects=$(objects "$new" notify "${title[@]}")
send_objects=$(objects /usr/bin/notify-send "${title[@]}")
dunstctl close-all
for name in old fallback notify_send service notify_send_2; do
  printf '%-14s median %s ms\n' "$name" "$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)"
done
echo "shared objects initialized at start: old $old_objects, fallback $fallback_objects, through the service $service_objects, notify-send $send_objects"
