#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
build="$("$here/scripts/build.sh")"
exec "$build/app/QLR7305系列命令调试助手"
