#!/usr/bin/env bash
# Pictures of the windows for the documentation: the main window (idle, during an update, after
# success), the report window, the message box and the firmware overview, taken on Qt's
# offscreen platform while the window updates the in-process simulated logger.
#   scripts/screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
out="$root/docs/screenshots"

cmake --build "$build" --target vantrel-gui-screenshots
mkdir -p "$out"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" "$build/bin/vantrel-gui-screenshots" "$out"
