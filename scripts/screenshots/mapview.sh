#!/usr/bin/env bash
# Draws a map view (tiled basemap from a local server, a polygon, a line and
# labelled points) to a PNG file under a virtual X server:
#   scripts/screenshots/mapview.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/mapview}"

cmake --build "$build" --target ka_mapview_screenshot >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/ka_mapview_screenshot" "$out"
