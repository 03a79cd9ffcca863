#!/usr/bin/env bash
# Takes a screenshot of the console in a real X server (Xvfb) into docs/screenshot.png.
#   scripts/screenshot.sh [output.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/docs/screenshot.png}"
"$here/scripts/deps.sh" imagemagick x11-utils
build="$("$here/scripts/build.sh")"

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$console" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

unset QT_QPA_PLATFORM
"$build/app/QLR7305系列命令调试助手" &
console=$!
title="QLR7305系列命令调试助手"
for _ in $(seq 100); do xwininfo -name "$title" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1  # let it paint
id="$(xwininfo -name "$title" | awk '/Window id:/ {print $4}')"
mkdir -p "$(dirname "$out")"
import -window "$id" "$out"
echo "$out"
