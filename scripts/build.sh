#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the console into a build folder: build/ normally, build-sanitize/ with
# --sanitize. Further arguments are configure options (-DNAME=VALUE). Prints the build folder's
# path last.
#   scripts/build.sh [--sanitize | --standalone] [-DNAME=VALUE ...]
# --standalone builds into build-standalone/ with every file compiled on its own, without the
# precompiled headers and batches that could hide a missing #include (CI runs it).
# The folder is configured afresh whenever the build type or an option differs from the last
# configuration (remembered in the folder's corvane-configure.args), so an option given once and
# dropped later is dropped from the build too. ccache is used when installed
# (cmake/CorvaneBuild.cmake).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$here/build-sanitize"
  # Each file compiled on its own here: no unity file hides what one file takes from another.
  args=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_UNITY=OFF)
elif [ "${1:-}" = "--standalone" ]; then
  shift
  build="$here/build-standalone"
  args=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=OFF -DCORVANE_UNITY=OFF -DCORVANE_PCH=OFF)
fi
args+=("$@")
stamp="$build/corvane-configure.args"
wanted="$(printf '%s\n' "${args[@]}")"
if [ ! -f "$build/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  # A fresh cache: options left over from an earlier configuration do not survive.
  rm -f "$build/CMakeCache.txt" "$stamp"
  cmake -S "$here" -B "$build" -G Ninja "${args[@]}" >&2
  printf '%s\n' "$wanted" >"$stamp"
fi
cmake --build "$build" -j"$(nproc)" >&2
echo "$build"
