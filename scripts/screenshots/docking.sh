#!/bin/sh
# Writes a picture of the main window's docking frame (three docked panels, a
# tabbed pair at the bottom and a floating window) under a virtual X server.
# Usage: scripts/screenshots/docking.sh [build folder] [output folder]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
cmake --build "$build" --target tst_dock_floating_x11
mkdir -p "$out"
KA_DOCK_SCREENSHOT_DIR="$out" KALMORA_PROGRAM_DIR="$build/test-programs/docking-screenshot" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$build/tests/tst_dock_floating_x11" -platform xcb mainWindowPicture
echo "$out/docking-main-window.png"
