#!/usr/bin/env bash
# make test's runner: the native tests (ctest) and the Windows tests under Wine side by side.
# Most of either is time spent waiting on simulated loggers, not computing, so together they
# take little longer than the longer of the two. The native tests write as they go; the Windows
# tests' output follows in one piece when both are done. Fails when either fails.
#
#   scripts/run-tests.sh BUILD_DIR WINDOWS_BUILD_DIR JOBS
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
windows_build=$2
jobs=$3
log=$(mktemp)
windows=""
network=""
trap 'rm -f "$log"; [ -n "$windows" ] && kill "$windows" 2>/dev/null; [ -n "$network" ] && kill "$network" 2>/dev/null' EXIT

if command -v wine >/dev/null 2>&1; then
  echo "The Windows tests run under Wine beside the native tests; their output follows theirs."
  bash "$root/scripts/windows-test.sh" "$windows_build" "$build/bin/vantrel-sim" >"$log" 2>&1 &
  windows=$!
else
  echo "Wine is not installed: the Windows tests are left out."
fi

# The tests through a serial server (label network) wait on paced loggers and slow links for
# minutes and use next to no CPU: four of them at once run beside the others.
network_log=$(mktemp)
(cd "$build" && ctest --output-on-failure -L network -j 4 >"$network_log" 2>&1) &
network=$!
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -LE network -j "$jobs")
native_status=$?
wait "$network" || native_status=1
network=""
echo
echo "=== The tests through a serial server"
cat "$network_log"
rm -f "$network_log"

windows_status=0
if [ -n "$windows" ]; then
  wait "$windows"
  windows_status=$?
  windows=""
  echo
  echo "=== The Windows tests under Wine"
  cat "$log"
fi
[ "$native_status" -eq 0 ] || echo "run-tests: the native tests failed" >&2
[ "$windows_status" -eq 0 ] || echo "run-tests: the Windows tests failed" >&2
[ "$native_status" -eq 0 ] && [ "$windows_status" -eq 0 ]
