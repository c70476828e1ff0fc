#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60), starting from the
# seed corpus in fuzz/corpus/<target>/. Inputs that the fuzzer finds new go to a working corpus in the
# build directory, never into the repository; a crash or a broken invariant stops that target, leaves
# the input as <build>/fuzz-findings/<target>-crash-*, and makes the script fail.
# Usage: [FUZZ_SECONDS=60] [FUZZ_BUILD_DIR=build-fuzz] scripts/fuzz.sh [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode_announcement receive_queue announcement_line)

scripts/deps.sh test
CC=clang CXX=clang++ cmake -S . -B "$build" -DKELO_FUZZ=ON -DKELO_BUILD_BENCH=OFF -DKELO_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzzer}"

failed=()
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings"
  mkdir -p "$work" "$findings"
  echo "== $target: ${seconds}s from $(find "fuzz/corpus/$target" -type f | wc -l) seed inputs"
  if ! "$build/fuzz/${target}_fuzzer" "$work" "fuzz/corpus/$target" -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" 2>"$build/fuzz-$target.log"; then
    failed+=("$target")
    tail -n 40 "$build/fuzz-$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$build/fuzz-$target.log" || true
  echo "working corpus: $(find "$work" -type f | wc -l) inputs"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
  exit 1
fi
echo "fuzz: no findings"
