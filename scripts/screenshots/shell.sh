#!/usr/bin/env bash
# Draws the main window (at start, each permanent category open, a layer and
# a feature current with each of their categories open; tiles from a local
# server) to PNG files under a virtual X server, then the window after the
# two-start scenario's drawing, styling, labelling and editing:
#   scripts/screenshots/shell.sh [build folder] [output folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/screenshots/shell}")"

cmake --build "$build" --target ka_shell_screenshot ka_scenario_driver >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/tests/ka_shell_screenshot" "$out"

# The scenario in a fresh program folder of its own; basemaps and the update
# check ask a closed local port, so the map shows the drawn features alone.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home"/{home,cache,config,tmp,program/config}
install -d -m 700 "$home/run"
printf '[Update]\nAddress=http://127.0.0.1:1/update\n[BaseMapService]\nListServer=http://127.0.0.1:1\nWmtsOrigin=http://127.0.0.1:1\nMosaicOrigin=http://127.0.0.1:1\n' \
  >"$home/program/config/config.ini"
printf 'point\nline\npolygon\nrecolour 255 0 0\nlabel\nedit 1 Scenario 井 1\nhistory\nshot %s\nexit\n' \
  "$out/shell-after-scenario.png" |
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
    env HOME="$home/home" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" KALMORA_PROGRAM_DIR="$home/program" LC_ALL=C.UTF-8 \
    "$build/tests/ka_scenario_driver" >"$home/answers" && status=0 || status=$?
if [ "$status" -ne 0 ] || grep '^@@ fail' "$home/answers" >&2 || [ ! -f "$out/shell-after-scenario.png" ]; then
  grep '^@@ main returned' "$home/answers" >&2 || true
  echo "the scenario did not run through (driver exit $status)" >&2
  exit 1
fi
echo "$out/shell-after-scenario.png"
