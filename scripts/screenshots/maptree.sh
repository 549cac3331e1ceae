#!/usr/bin/env bash
# Draws the layer tree beside a map widget (folders, four layer kinds, an
# expanded mixed layer with its symbol icons, one layer unchecked and absent
# from the map; tiles from a local server), then with a temporary layer and
# the context menu of the mixed layer open, to PNG files under a virtual X
# server:
#   scripts/screenshots/maptree.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/maptree}"

cmake --build "$build" --target ka_maptree_screenshot >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/ka_maptree_screenshot" "$out"
