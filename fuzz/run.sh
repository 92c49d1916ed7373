#!/usr/bin/env bash
# `make fuzz`: builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for SECONDS on a working copy of its seed corpus. New inputs stay in
# <build>/corpus/<target>/; a crash or hang leaves its input in <build>/artifacts/<target>/ --
# mend the product and add the input to fuzz/corpus/<target>/, where the tests replay it.
# Each target's executions per second are printed beside its goal on this machine (a goal
# missed is shown, not failed: the machine is shared, and a loaded run says little).
# Usage: fuzz/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
targets=(line_to_record firmware_file frame_answer line_answer whole_job rfc2217_decoder
  signature_files checked_load compiler_output)
# executions per second each target must reach (the job targets: no sanitizer-free shortcut)
declare -A goals=([frame_answer]=20000 [line_answer]=20000 [whole_job]=2000)
# The answer targets run exchange after exchange until their input is used up, and an exchange
# keeps nothing from the one before, so a longer input only repeats exchanges. Left alone,
# libFuzzer lets inputs grow to 4 KiB within a minute, and every execution with them: the
# executions per second halved while the coverage stayed the same. A whole job needs its length.
declare -A max_lens=([frame_answer]=512 [line_answer]=512)

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_FUZZ=ON -DVANTREL_SANITIZE=address,undefined,fuzzer-no-link \
    -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# ASan keeps freed memory in quarantine to catch a later use of it. An execution frees a few KiB
# (its job's worker and port), so the default 256 MiB quarantine makes the allocator hand out new
# pages all the time (a quarter of an answer target's time); 16 MiB still holds the frees of
# thousands of executions. Options already in ASAN_OPTIONS come after, and win.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

failed=0
summary=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  log="$build/fuzz_$target.log"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -max_len="${max_lens[$target]:-0}" -artifact_prefix="$build/artifacts/$target/" \
      "$build/corpus/$target" "fuzz/corpus/$target" > "$log" 2>&1; then
    failed=1
    echo "fuzz_$target FAILED: see $log and $build/artifacts/$target/"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  line="fuzz_$target: ${runs:-?} executions in ${seconds} s"
  if [ -n "$runs" ]; then
    rate=$((runs / seconds))
    line+=", ${rate}/s"
    goal=${goals[$target]:-}
    if [ -n "$goal" ]; then
      if ((rate >= goal)); then line+=" (goal ${goal}/s: met)"; else line+=" (goal ${goal}/s: MISSED)"; fi
    fi
  fi
  summary+=("$line")
done
printf '%s\n' "${summary[@]}"
exit $failed
