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
  compiler_output)
# executions per second each target must reach (the job targets: no sanitizer-free shortcut)
declare -A goals=([frame_answer]=20000 [line_answer]=20000 [whole_job]=2000)

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_FUZZ=ON -DVANTREL_SANITIZE=address,undefined,fuzzer-no-link \
    -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

failed=0
summary=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  log="$build/fuzz_$target.log"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target/" \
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
