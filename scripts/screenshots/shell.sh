#!/usr/bin/env bash
# Draws the main window (at start, each permanent category open, a layer and
# a feature current with their categories; tiles from a local server) to PNG
# files under a virtual X server:
#   scripts/screenshots/shell.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/shell}"

cmake --build "$build" --target ka_shell_screenshot >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/tests/ka_shell_screenshot" "$out"
