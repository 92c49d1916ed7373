#!/usr/bin/env bash
# Pictures of the windows for the documentation, into docs/screenshots/:
# - the Qt windows (main window idle, during an update, after success, the report window, the
#   message box, the firmware overview, the station with passed, failed and running rows) on Qt's
#   offscreen platform;
# - the same windows of the Windows build (win-*.png), under Wine on a virtual X display,
#   when a cross build is given and Wine is installed.
# Both update the in-process simulated logger.
#   scripts/screenshots.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
windows_build=${2:-}
out="$root/docs/screenshots"

cmake --build "$build" --target vantrel-gui-screenshots
mkdir -p "$out"
runtime=$(mktemp -d)
pids=()
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && { wineserver -k 2>/dev/null || true; }
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap cleanup EXIT
# Each picture tool gets a few minutes: a window that never reaches its state fails the run (in
# CI too) instead of holding it.
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" timeout 300 \
  "$build/bin/vantrel-gui-screenshots" "$out"
# Every window has its picture, newly made.
pictures=(main-idle main-job main-success report message-box overview station)
check_pictures() {
  local prefix=$1 picture
  for picture in "${pictures[@]}"; do
    [ "$out/$prefix$picture.png" -nt "$runtime" ] || {
      echo "screenshots: $prefix$picture.png was not made" >&2
      exit 1
    }
  done
}
check_pictures ""

[ -n "$windows_build" ] || exit 0
if ! command -v wine >/dev/null; then
  echo "screenshots: Wine is not installed: the Windows pictures are left out" >&2
  exit 0
fi
windows_build=$(realpath "$windows_build")
cmake --build "$windows_build" --target vantrel-gui-win32-screenshots
export WINEPREFIX="$windows_build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
# A screen of 1280 x 800 without a window manager: Wine draws the title bars and borders itself.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$runtime/display" 2>"$runtime/xvfb.err" &
pids+=($!)
for _ in $(seq 200); do [ -s "$runtime/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$runtime/display")"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
timeout 300 wine "$windows_build/bin/vantrel-gui-win32-screenshots.exe" "Z:$out" </dev/null
python3 "$root/tools/bmp_to_png.py" "$out"
check_pictures win-
ls "$out"/win-*.png
