#!/usr/bin/env bash
# Renders the fields, layer properties, select-by-attributes, calculate, import and number dialogs, the small widgets
# and the colour menu to PNG files under a virtual X server:
#   scripts/screenshots/dialogs.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/dialogs}"

cmake --build "$build" --target ka_dialogs_screenshots >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/ka_dialogs_screenshots" "$out"
echo "screenshots written to $out"
ls "$out"
