#!/usr/bin/env bash
# A trial of the Qt window as a technician meets it: on a virtual X screen under openbox, against
# a simulated logger (with the faults given), at the given scaling. Prints the display and the
# logger's port, then waits until the window is closed. Drive it with xdotool (keyboard only, as
# a technician without a mouse would) and take pictures with vantrel-screen-grab, e.g.
#   DISPLAY=:N xdotool key alt+p; DISPLAY=:N build/bin/vantrel-screen-grab shot.png
# Usage: scripts/wm_trial.sh [BUILD_DIR] [SCALE] [vantrel-sim options...]
#   scripts/wm_trial.sh build 1.5 --fault hangup:data:20
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
scale=${2:-1}
shift $(($# < 2 ? $# : 2))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# (printf with no arguments would still print one empty word.)
: >"$work/sim-options"
[ $# -eq 0 ] || printf '%q ' "$@" >"$work/sim-options"

exec "$root/tests/gui/under_window_manager.sh" bash -c '
  build=$1 work=$2 scale=$3
  eval "options=($(cat "$work/sim-options"))"
  "$build/bin/vantrel-sim" --link "$work/logger" "${options[@]}" >"$work/sim.out" 2>&1 &
  sim=$!
  trap "kill $sim 2>/dev/null" EXIT
  for _ in $(seq 100); do [ -L "$work/logger" ] && break; sleep 0.05; done
  echo "display $DISPLAY, the logger on $work/logger; close the window to end the trial"
  XDG_CONFIG_HOME=$work QT_SCALE_FACTOR=$scale "$build/bin/vantrel-update-gui"
' trial "$build" "$work" "$scale"
