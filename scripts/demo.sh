#!/usr/bin/env bash
# A whole update of the simulated logger: vantrel-sim on a pseudo-terminal, vantrel-update
# against it, then the logger's memory compared with the image it was given.
set -uo pipefail
build=${1:-build}
bin="$build/bin"
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/vantrel-sim" --link "$work/logger" --dump "$work/memory.hex" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/logger" ] && break; sleep 0.05; done
echo "Simulated Vantrel logger on $(head -n1 "$work/sim.out") (application 1.16, bootloader BL3, platform 23, print 49)"
echo

"$bin/vantrel-update" --port "$work/logger" --yes
status=$?
echo
if [ $status -ne 0 ]; then
  echo "The update failed with exit status $status."
  exit $status
fi

"$bin/vantrel-update" --export-firmware 2 | tr -d '\r' | grep '^:40' >"$work/image.hex"
echo ":00000001FF" >>"$work/image.hex"
if tr -d '\r' <"$work/memory.hex" | cmp -s - "$work/image.hex"; then
  echo "The logger's memory equals built-in image 2 byte for byte ($(grep -c '^:40' "$work/image.hex") blocks of 64 bytes)."
else
  echo "The logger's memory differs from built-in image 2."
  exit 1
fi
