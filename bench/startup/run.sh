#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Median start-up time of the console to a shown window, under Xvfb, over N runs (default 9).
#   bench/startup/run.sh [runs]
# Runs itself again inside a virtual X server of its own (scripts/in-xvfb.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "${1:-}" != "--in-xvfb" ]; then
  runs="${1:-9}"
  build="$("$here/scripts/build.sh")"
  exec "$here/scripts/in-xvfb.sh" --screen 1024x768x24 "$0" --in-xvfb "$runs" "$build"
fi
runs="$2"
bench="$3/bench/startup/bench_startup"
"$bench" >/dev/null 2>&1 || true  # warm the font cache
for _ in $(seq "$runs"); do
  BENCH_T0_NS="$(date +%s%N)" "$bench" 2>/dev/null
done | sort -k2 -n | awk '{ms[NR]=$2; rss[NR]=$4} END {m=int((NR+1)/2); printf "runs %d  median start-up %.1f ms  (min %.1f, max %.1f)  rss at rest %d kB\n", NR, ms[m], ms[1], ms[NR], rss[m]}'
