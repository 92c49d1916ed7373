#!/usr/bin/env bash
# make test: the packages, the native and Windows builds and every test, overlapped so that the
# machine's cores stay busy. Installing packages and running the tests mostly wait (on downloads
# and disks, on simulated loggers); the builds take the CPU meanwhile:
#
#   1. The packages the core needs (scripts/setup-debian.sh core); the rest install in the
#      background, the Windows cross compiler first.
#   2. The core, the command line, the simulator and their tests build natively.
#   3. The Windows lane: the cross build starts as soon as its compiler is in, at a lower
#      priority, and its tests run under Wine (scripts/windows-test.sh) once Wine is in and the
#      native build is done: a compile beside them slows Wine's thread switches enough to
#      upset the tests' timing.
#   4. Once every package is in: the tests through a serial server start (label network, four
#      at once: they wait minutes on paced loggers and slow links), the rest builds natively,
#      then the other native tests run.
#
# The native tests write as they go; the Windows lane's and the network tests' output follows,
# each in one piece. Fails when any part fails.
#
#   [MAKE=make] scripts/make-test.sh BUILD_DIR WINDOWS_BUILD_DIR JOBS
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
windows_build=$2
jobs=$3
work=$(mktemp -d)
lanes=()  # background lanes, each a process group of its own (setsid)

cleanup() {
  for lane in "${lanes[@]}"; do kill -- "-$lane" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A target of the Makefile, with this run's directories and jobs.
run_make() {
  "$MAKE_PROGRAM" --no-print-directory -C "$root" BUILD="$build" WINDOWS_BUILD="$windows_build" \
    JOBS="$jobs" "$@"
}
# Markers between the lanes: files in $work.
mark() { touch "$work/$1"; }
# A step's end, with the time since make test began.
export make_test_started=$EPOCHSECONDS
step() {
  local seconds=$((EPOCHSECONDS - make_test_started))
  echo "make test: $1 after $((seconds / 60)) min $((seconds % 60)) s"
}
# Waits until marker $1 exists; fails at once when marker $2 does.
await() {
  until [ -e "$work/$1" ]; do
    [ -e "$work/$2" ] && return 1
    sleep 1
  done
}
# Runs a function of this script as a lane in the background, its output into $work/NAME.log.
start_lane() {
  local name=$1
  setsid bash -c "$(declare -f run_make mark await step "$name"); $name" >"$work/$name.log" 2>&1 &
  lanes+=($!)
}
export root build windows_build jobs work
export MAKE_PROGRAM="${MAKE:-make}"

# 1. Packages.
apt_log=""
if [ -n "$(bash "$root/scripts/setup-debian.sh" --missing test)" ]; then
  run_make setup-core || exit 1
  # The install in the background must not stop at a password prompt: sudo asks here, once.
  [ "$(id -u)" -eq 0 ] || sudo -v || exit 1
  # Outside $work: when make test stops early, apt goes on (stopping it would leave packages
  # half configured) and its output stays readable.
  apt_log=$(mktemp --suffix=-apt.log)
  echo "make test: the rest of the packages install in the background (apt's output: $apt_log)"
  setsid bash -c "$(declare -f mark)
    bash '$root/scripts/setup-debian.sh' windows && mark windows-tools &&
      VANTREL_APT_UPDATED=1 bash '$root/scripts/setup-debian.sh' test && mark packages ||
      mark packages-failed" >"$apt_log" 2>&1 &
else
  mark windows-tools
  mark packages
fi

# 3. The Windows lane.
windows_lane() {
  await windows-tools packages-failed || exit 1
  nice -n 10 bash -c "$(declare -f run_make); run_make windows" || exit 1
  step "the Windows build done"
  await packages packages-failed || exit 1
  if ! command -v wine >/dev/null 2>&1; then
    echo "Wine is not installed: the Windows tests are left out."
    exit 0
  fi
  await native-built native-failed || exit 1
  bash "$root/scripts/windows-test.sh" "$windows_build" "$build/bin/vantrel-sim" || exit 1
  step "the Windows tests done"
}
start_lane windows_lane
windows=${lanes[-1]}

# 2. The core.
if ! run_make build-core; then
  echo "make test: the core did not build" >&2
  exit 1
fi
step "the core and its tests built"

# 4. The rest, once the packages are in.
if ! await packages packages-failed; then
  cat "$apt_log" >&2
  echo "make test: the test packages did not install (above: apt's output)" >&2
  exit 1
fi
if [ -n "$apt_log" ]; then
  rm -f "$apt_log"
  step "every package installed"
fi
run_make configure || exit 1

network_lane() {
  cd "$build" && ctest --output-on-failure -L network -j 4 || exit 1
  step "the network tests done"
}
start_lane network_lane
network=${lanes[-1]}

native_status=0
if run_make build; then
  mark native-built
  step "the native build done"
  # Twice as many at once as there are cores: most of them wait on simulated loggers.
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -LE network -j $((2 * jobs))) ||
    native_status=1
  step "the native tests done"
else
  mark native-failed
  echo "make test: the native build failed" >&2
  native_status=1
fi

# Waits for a lane and prints its output under a heading; fails when the lane failed.
finish_lane() {
  local pid=$1 name=$2 heading=$3 status=0
  wait "$pid" || status=$?
  echo
  echo "=== $heading"
  cat "$work/$name.log"
  return "$status"
}
network_status=0
finish_lane "$network" network_lane "The tests through a serial server" || network_status=1
windows_status=0
finish_lane "$windows" windows_lane "The Windows build and tests under Wine" || windows_status=1
lanes=()
step "all done"

[ "$native_status" -eq 0 ] || echo "make-test: the native tests failed" >&2
[ "$network_status" -eq 0 ] || echo "make-test: the tests through a serial server failed" >&2
[ "$windows_status" -eq 0 ] || echo "make-test: the Windows build or tests failed" >&2
[ "$native_status" -eq 0 ] && [ "$network_status" -eq 0 ] && [ "$windows_status" -eq 0 ]
