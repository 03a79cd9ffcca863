#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the console in a real X server (Xvfb) into docs/screenshot.png, used as
# a new user would: it chooses "模拟设备" in the port box, connects, asks the simulated device
# for its information and a scan, and lets a few measurement lines arrive.
#   scripts/screenshot.sh [output.png]
# Besides the console's own packages it needs imagemagick (import), x11-utils and xdotool, which
# it installs itself.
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
trap 'kill $console 2>/dev/null || true' EXIT

"$build/app/qlr7305-console" &
console=$!
win="$(xdotool search --sync --onlyvisible --pid "$console" | head -n 1)"
sleep 1  # clicks sent before the window's first paint are lost

# Positions inside the window, from its layout with the fonts the scripts install.
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep "${3:-0.3}"; }
click 80 46                                   # port box
# "模拟设备" is the last item, after the system's ports: step down to it.
for _ in $(seq 16); do xdotool key Down; done
click 100 136 0.5                             # "连接"
click 683 267                                 # "获取信息"
click 683 309                                 # "扫描数据"
click 586 267 1.2                             # "连接设备": measurement lines, three a second
click 586 309                                 # "断开设备"
xdotool mousemove --window "$win" 420 470      # pointer off the controls
sleep 0.3
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
echo "$out"
