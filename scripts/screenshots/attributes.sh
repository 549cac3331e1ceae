#!/usr/bin/env bash
# Renders the attribute window with a selection, the export dialog, the progress bar
# during a task and the row-height menu to PNG files under a virtual X server:
#   scripts/screenshots/attributes.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/attributes}"

cmake --build "$build" --target ka_attributes_screenshots >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/ka_attributes_screenshots" "$out"
echo "screenshots written to $out"
ls "$out"
