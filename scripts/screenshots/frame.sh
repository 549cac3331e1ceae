#!/usr/bin/env bash
# Renders the standard dialog and each message box kind to PNG files under a
# virtual X server, so anyone can look at them:
#   scripts/screenshots/frame.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/frame}"

cmake --build "$build" --target ka_frame_screenshots >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/ka_frame_screenshots" "$out"
echo "screenshots written to $out"
ls "$out"
