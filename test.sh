#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test headless.
#   ./test.sh             the tests
#   ./test.sh --sanitize  the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./test.sh --fuzz SECONDS  the fuzz targets (fuzz/), built with clang and libFuzzer, each run
#                         SECONDS on its corpus; fails on any finding (scripts/fuzz.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" = "--fuzz" ]; then
  if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: ./test.sh --fuzz SECONDS" >&2
    exit 2
  fi
  "$here/scripts/deps.sh" --fuzz
  exec "$here/scripts/fuzz.sh" "$2"
fi
"$here/scripts/deps.sh"
build="$("$here/scripts/build.sh" "$@")"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
ctest --test-dir "$build" --output-on-failure -j2
