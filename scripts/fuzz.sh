#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (fuzz/) with clang, libFuzzer and the address and undefined-behaviour
# sanitizers in build-fuzz/, and runs each, one after another, for SECONDS on its seeds
# (fuzz/corpus/NAME) and on what its earlier runs kept (build-fuzz/corpus/NAME). Fails when any
# target reports a finding: a crash, a sanitizer report, a broken invariant, a leak or an input
# that takes more than 10 s. A finding's input is kept as build-fuzz/findings/NAME-*: once the
# fault is mended, copy it into fuzz/corpus/NAME, where the console's tests replay it.
#   scripts/fuzz.sh SECONDS [NAME ...]      (the named targets only)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
seconds="${1:?usage: scripts/fuzz.sh SECONDS [NAME ...]}"
shift

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >&2
fi
cmake --build "$build" -j"$(nproc)" >&2

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
mkdir -p "$build/findings"
failed=()
while read -r name seeds; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
    continue
  fi
  mkdir -p "$build/corpus/$name"
  log="$build/$name.log"
  echo "fuzz_$name: ${seconds} s"
  if "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$name-" "$build/corpus/$name" "$seeds" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done ' "$log" | sed 's/^/  /'
  else
    failed+=("$name")
    tail -n 40 "$log"
    echo "fuzz_$name: FINDING (the whole log: $log)"
  fi
done <"$build/fuzz-targets.txt"

if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]}" >&2
  exit 1
fi
echo "No finding."
