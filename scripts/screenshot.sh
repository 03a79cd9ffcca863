#!/usr/bin/env bash
# Takes a screenshot of the console in a real X server (Xvfb) into docs/screenshot.png, used as
# a user would: it types a stand-in device's pty path into the port box, connects, sends two
# device commands and lets replies and measurement lines arrive.
#   scripts/screenshot.sh [output.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# The picture is taken in a virtual X server of the script's own, whatever the desktop: the
# script runs itself again inside one.
if [ "${1:-}" != "--in-xvfb" ]; then
  out="$(realpath -m "${1:-$here/docs/screenshot.png}")"
  "$here/scripts/deps.sh" imagemagick x11-utils xdotool
  build="$("$here/scripts/build.sh")"
  exec "$here/scripts/in-xvfb.sh" --screen 1024x640x24 "$0" --in-xvfb "$out" "$build"
fi
out="$2"
build="$3"
console=""
device=""
trap 'kill $console $device 2>/dev/null || true' EXIT

devpath="$(mktemp)"
"$build/simulator/qlr7305-sim" >"$devpath" 2>/dev/null &
device=$!
for _ in $(seq 50); do [ -s "$devpath" ] && break; sleep 0.1; done

"$build/app/qlr7305-console" &
console=$!
win="$(xdotool search --sync --onlyvisible --pid "$console" | head -n 1)"
sleep 1  # clicks sent before the window's first paint are lost

# Positions inside the window, from its layout with the fonts the scripts install.
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep "${3:-0.3}"; }
click 80 46                                   # port box
xdotool key ctrl+a type --delay 10 "$(cat "$devpath")"
click 100 136 0.5                             # "连接"
click 586 267                                 # "连接设备"
click 683 267 2.3                             # "获取信息", then a measurement line
click 683 309 2.3                             # "扫描数据"
xdotool mousemove --window "$win" 420 470      # pointer off the controls
sleep 0.3
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
rm -f "$devpath"
echo "$out"
