#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
# Without a display (a server, a container) it starts the console in a virtual X server (Xvfb)
# and says so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
build="$("$here/scripts/build.sh")"
console="$build/app/QLR7305系列命令调试助手"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  display=":$((70 + RANDOM % 9))"
  echo "No display: starting the console in Xvfb on $display" >&2
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  sleep 1
  "$console"
  exit $?
fi
exec "$console"
