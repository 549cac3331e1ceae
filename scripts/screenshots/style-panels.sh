#!/usr/bin/env bash
# Renders the symbol pannels (with the gallery popup, the size menu and the
# "Customize..." dialog), the labeling pannel with its size list, the label
# placement pannels, the applied-to pannels (one with its menu open), the layer
# label and select feature pannels (kind list open), the format painter
# checked, and the layer symbology and unique value pannels (renderer menu
# and value list open) to PNG files under a virtual X server, once in Chinese and once in
# English:
#   scripts/screenshots/style-panels.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/screenshots/style-panels}"

cmake --build "$build" --target ka_style_panels_screenshots >/dev/null
for locale in zh_CN en_US; do
  mkdir -p "$out/$locale"
  env -u LC_ALL -u LANGUAGE LANG="$locale.UTF-8" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/ka_style_panels_screenshots" "$out/$locale"
done
echo "screenshots written to $out"
ls "$out"/*
