#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the console.
# Without a display (a server, a container) it starts the console in a virtual X server (Xvfb)
# and says so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
build="$("$here/scripts/build.sh")"
console="$build/app/qlr7305-console"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: starting the console in a virtual X server (Xvfb)" >&2
  exec "$here/scripts/in-xvfb.sh" "$console"
fi
exec "$console"
