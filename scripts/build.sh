#!/usr/bin/env bash
# Configures (once) and builds the console into a build folder: build/ normally,
# build-sanitize/ with --sanitize. Prints the build folder's path last.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build="$here/build-sanitize"
  extra=(-DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja "${extra[@]}" >&2
fi
cmake --build "$build" -j"$(nproc)" >&2
echo "$build"
