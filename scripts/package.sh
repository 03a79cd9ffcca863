#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and makes the Debian package of the console in build/;
# prints the package's path last. Install it with: sudo apt-get install ./build/qlr7305-console_*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
build="$("$here/scripts/build.sh")"
(cd "$build" && cpack -G DEB >&2)
ls -t "$build"/*.deb | head -n 1
