#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, -DSFP_FUZZ=ON) into build-fuzz/ and runs
# each fuzz target for SECONDS (default 30) on its seed corpus, all at once.
# A copy of each corpus grows in build-fuzz/fuzz-work/TARGET/corpus; an input
# that breaks a property is left there as crash-* and the run fails: copy it
# into fuzz/regress/TARGET/ once the fault is mended, and ctest replays it.
#   tools/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(scpi_message driver_answers resource_table find_expression value_text command_line vxi11_client)
build="${SFP_FUZZ_BUILD_DIR:-$root/build-fuzz}"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DSFP_FUZZ=ON -DSFP_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target fuzz_all
pids=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*
  # A target without regression inputs has no regress/ folder in a clone.
  inputs=("$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regress/$t" ] && inputs+=("$root/fuzz/regress/$t")
  ( cd "$work" && "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" corpus "${inputs[@]}" \
      > "$work/log" 2>&1 ) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  work="$build/fuzz-work/$t"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    echo "fuzz $t: ${runs:-?} inputs in ${seconds} s, no property broken"
  else
    failed=1
    echo "fuzz $t: FAILED, see $work/log"
    grep -E "property failed|ERROR: |SUMMARY: " "$work/log" | head -5 || true
    ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* 2>/dev/null || true
  fi
done
exit $failed
