#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command in a virtual X server of its own (Xvfb) and stops the server when the command
# ends; the command's exit code is the script's.
#   scripts/in-xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]
# Xvfb chooses a free display number itself and writes it to a pipe (-displayfd) once it accepts
# clients, so there is no number to guess and no time to wait. The command sees DISPLAY set to
# that server and no other display or Qt platform that would take its windows elsewhere.
set -euo pipefail
screen=1280x800x24
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]" >&2
  exit 2
fi

work="$(mktemp -d)"
mkfifo "$work/display"
# Opening the pipe for writing waits for the reader below, so Xvfb starts with it connected.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
if ! read -r number <"$work/display"; then
  echo "Xvfb did not start:" >&2
  cat "$work/log" >&2
  exit 1
fi

export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
status=0
"$@" || status=$?
exit "$status"
