#!/usr/bin/env bash
# Takes a screenshot of the console in a real X server (Xvfb) into docs/screenshot.png, used as
# a user would: it types a stand-in device's pty path into the port box, connects, sends two
# device commands and lets replies and measurement lines arrive.
#   scripts/screenshot.sh [output.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/docs/screenshot.png}"
"$here/scripts/deps.sh" imagemagick x11-utils xdotool python3
build="$("$here/scripts/build.sh")"

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
console=""
device=""
trap 'kill $console $device $xvfb 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

devpath="$(mktemp)"
"$build/simulator/qlr7305-sim" >"$devpath" 2>/dev/null &
device=$!
for _ in $(seq 50); do [ -s "$devpath" ] && break; sleep 0.1; done

unset QT_QPA_PLATFORM
"$build/app/QLR7305系列命令调试助手" &
console=$!
title="QLR7305系列命令调试助手"
for _ in $(seq 100); do xwininfo -name "$title" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
win="$(xwininfo -name "$title" | awk '/Window id:/ {print $4}')"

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
