#!/usr/bin/env bash
# Draws a map view with map 3 of the built-in basemap list (tiles from a local
# server) and the map-source management dialog with two user sources to PNG
# files under a virtual X server:
#   scripts/screenshots/basemaps.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/basemaps}"

cmake --build "$build" --target ka_basemaps_screenshot >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/ka_basemaps_screenshot" "$out"
