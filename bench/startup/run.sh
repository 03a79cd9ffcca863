#!/usr/bin/env bash
# Median start-up time of the console to a shown window, under Xvfb, over N runs (default 9).
#   bench/startup/run.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-9}"
build="$("$here/scripts/build.sh")"
display=":$((80 + RANDOM % 9))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
unset QT_QPA_PLATFORM
sleep 1
"$build/bench/startup/bench_startup" >/dev/null 2>&1 || true  # warm the font cache
for _ in $(seq "$runs"); do
  BENCH_T0_NS="$(date +%s%N)" "$build/bench/startup/bench_startup" 2>/dev/null
done | sort -k2 -n | awk '{ms[NR]=$2; rss[NR]=$4} END {m=int((NR+1)/2); printf "runs %d  median start-up %.1f ms  (min %.1f, max %.1f)  rss at rest %d kB\n", NR, ms[m], ms[1], ms[NR], rss[m]}'
