#!/usr/bin/env bash
# Runs the README's examples as a reader would after `make demo`: every ```sh block that follows
# a line "<!-- example -->" (or "<!-- example: make build -->", run only when the build has
# vantrel-fw), each in a fresh folder of its own whose build/ is the build given here, so that
# "build/bin/..." reads as written and nothing is left in the clone or in the user's settings.
# An example starts its simulated loggers in the background and stops them itself; what is left
# is stopped here.
#   tests/readme/run_examples.sh README BUILD_DIR
set -uo pipefail
readme=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Block n into $work/n.sh, its marker into $work/n.needs.
awk -v dir="$work" '
  /^<!-- example(: make build)? -->$/ { marked = 1; needs = ($0 ~ /make build/) ? "build" : "demo"; next }
  marked && /^```sh$/ { n++; file = dir "/" n ".sh"; print needs > (dir "/" n ".needs"); inside = 1; marked = 0; next }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print > file }
' "$readme"

count=$(find "$work" -name '*.sh' | wc -l)
[ "$count" -gt 0 ] || { echo "no example in $readme" >&2; exit 1; }
failed=0
for n in $(seq "$count"); do
  if [ "$(cat "$work/$n.needs")" = build ] && [ ! -x "$build/bin/vantrel-fw" ]; then
    echo "example $n: skipped (needs make build)"
    continue
  fi
  folder="$work/run$n"
  mkdir -p "$folder/config"
  ln -s "$build" "$folder/build"
  # The user's own settings (internal mode, trusted keys) stay out of it, and untouched.
  export XDG_CONFIG_HOME="$folder/config"
  # A session of its own, so that a logger it leaves running is stopped with it; at most 120 s.
  (cd "$folder" && exec setsid bash -euo pipefail "$work/$n.sh" >"$work/$n.out" 2>&1) &
  example=$!
  (sleep 120 && kill -TERM -- "-$example" 2>/dev/null) &
  watchdog=$!
  wait "$example"
  status=$?
  kill -TERM -- "-$example" 2>/dev/null || true
  pkill -P "$watchdog" 2>/dev/null || true  # its sleep
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  if [ $status -ne 0 ]; then
    echo "example $n failed with exit status $status:"
    sed 's/^/    | /' "$work/$n.sh"
    sed 's/^/    > /' "$work/$n.out"
    failed=1
  else
    echo "example $n: ok"
  fi
done
exit $failed
