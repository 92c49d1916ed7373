# Sourced by the package checks: checks that say ok or FAILED and go on, so that one
# run shows every failure. Needs $work, a scratch directory.
failures=0

# check "what" command...: runs the command; on failure shows its output.
check() {
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
}

# expect_output "expected text" command...: the first line of the output, Windows line ends
# taken off, is the expected text.
expect_output() {
  local expected=$1
  shift
  local got
  got=$("$@" | tr -d '\r' | head -n1)
  [ "$got" = "$expected" ] || { echo "expected \"$expected\", got \"$got\""; return 1; }
}

# lists_both_images command...: the command's output names both built-in images (1.16, 1.24).
lists_both_images() {
  local out
  out=$("$@" | tr -d '\r')
  grep -q "1.16" <<<"$out" && grep -q "1.24" <<<"$out" || { echo "$out"; return 1; }
}

# Ends the check with its verdict.
finish_checks() {
  local name=$1
  if [ $failures -ne 0 ]; then
    echo "$name: $failures check(s) failed"
    exit 1
  fi
  echo "$name: all checks passed"
}
