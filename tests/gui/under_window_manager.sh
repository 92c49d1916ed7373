#!/usr/bin/env bash
# Runs a command on its own virtual X screen under openbox, so that the windows are framed and
# placed by a real window manager, as on a technician's desktop. Exits 77 (skipped) when Xvfb or
# openbox is missing.
#   tests/gui/under_window_manager.sh COMMAND [ARG...]
set -euo pipefail
for program in Xvfb openbox xprop; do
  if ! command -v "$program" >/dev/null; then
    echo "$program is not installed (scripts/setup-debian.sh installs it): skipped"
    exit 77
  fi
done

dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { cat "$dir/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"

openbox >"$dir/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || {
  cat "$dir/openbox.log"
  echo "openbox did not start"
  exit 1
}

QT_QPA_PLATFORM=xcb "$@"
