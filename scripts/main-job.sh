#!/usr/bin/env bash
# The main job: install what is needed (as root), build the library and the reference host, then
# show one notification through the whole road (preferences, localization, display, click). It
# appears on the desktop's notification service when there is one, else on the terminal, and the
# job waits up to a minute for the click (Enter on the terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then
  ONDREL_SKIP_I386=1 bash scripts/install-deps.sh
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ondrel-host

notify=(build/release/bin/ondrel-host notify --localize --title "Ondrel is ready"
        --message "Click here to say hello" --on-click SayHello --context main-job
        --wait --timeout 60)

# The notification was shown either way: an ending without a click (expired, dismissed, closed,
# timeout: exit status 3 to 6, see ondrel-host --help) is no failure of the job.
run() {
  local status=0
  "$@" || status=$?
  if [ "$status" -ge 3 ] && [ "$status" -le 6 ]; then
    status=0
  fi
  exit "$status"
}

# Under sudo, the desktop belongs to the user who called it: show it on their session bus.
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "${SUDO_USER}" != root ]; then
  uid="$(id -u "$SUDO_USER")"
  if [ -S "/run/user/$uid/bus" ]; then
    run sudo -H -u "$SUDO_USER" env DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus" \
      ${DISPLAY:+DISPLAY="$DISPLAY"} ${LANG:+LANG="$LANG"} ${LANGUAGE:+LANGUAGE="$LANGUAGE"} \
      "${notify[@]}"
  fi
fi
run "${notify[@]}"
