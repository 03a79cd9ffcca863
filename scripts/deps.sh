#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the console needs to build, run, test and package, and only those
# that are missing: a second run does no package work at all. dpkg-dev and file serve CPack's DEB
# generator (dpkg-shlibdeps works out the package's dependencies), desktop-file-utils checks the
# desktop entry and lintian the package; ccache makes rebuilds fast and lld links fast (each used
# when present). ser2net serves pseudo-terminals over the network for the remote-port tests.
# --fuzz adds what the fuzz targets are built with (./test.sh --fuzz): clang, and its runtime
# libraries, libFuzzer and the sanitizers' among them; the plain run installs neither.
# Usage: scripts/deps.sh [--fuzz] [extra-package ...]
set -euo pipefail

fuzz_packages=()
if [ "${1:-}" = "--fuzz" ]; then
  shift
  fuzz_packages=(clang libclang-rt-14-dev)
fi

packages=(
  g++ cmake ninja-build pkg-config ccache lld
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-serialport-dev qt6-translations-l10n
  fonts-wqy-microhei fonts-liberation2 fontconfig
  xvfb xauth
  libmodbus-dev
  ser2net
  libqcustomplot-dev
  dpkg-dev file desktop-file-utils lintian
  "${fuzz_packages[@]}"
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo_cmd=(sudo)
else
  echo "These packages are missing and this account cannot install them:" >&2
  echo "  sudo sh -c '$install_line'" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
