#!/usr/bin/env bash
# Draws a map widget (map 3 of the built-in list with labels, tiles from a
# local server), three search pins with their names, the status bar and the
# open basemap switcher to a PNG file under a virtual X server:
#   scripts/screenshots/mapwidget.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/mapwidget}"

cmake --build "$build" --target ka_mapwidget_screenshot >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/ka_mapwidget_screenshot" "$out"
