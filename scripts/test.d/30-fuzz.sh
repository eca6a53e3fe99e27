#!/usr/bin/env bash
# Coverage-guided fuzzing with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer:
# each target runs for a bounded time on a working copy of its committed seed corpus, two targets
# at a time (one a core; each keeps its whole time). Any finding (crash, sanitizer report, failed
# check, leak, timeout) fails the stage; the input that caused it is left in build/fuzz/findings/.
# FUZZ_SECONDS sets the time per target, FUZZ_JOBS how many run at once.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-30}
at_once=${FUZZ_JOBS:-2}
targets=(get_query_val json_str label_value request linux_sample collector_sources)
CXX=clang++ cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j2 >/dev/null

rm -rf build/fuzz/findings && mkdir -p build/fuzz/findings

# Runs one target; its exit status goes to build/fuzz/TARGET.status (none: it did not get to run).
fuzz_target() {
  local target=$1
  local work=build/fuzz/corpus/$target dict=() status=0
  rm -rf "$work" && mkdir -p "$work"
  cp fuzz/corpus/"$target"/* "$work"/
  [ ! -f fuzz/"$target".dict ] || dict=(-dict=fuzz/"$target".dict)
  build/fuzz/fuzz_"$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/findings/"$target"- "$work" >build/fuzz/"$target".log 2>&1 ||
    status=$?
  echo "$status" >build/fuzz/"$target".status
}

running=0
for target in "${targets[@]}"; do
  rm -f build/fuzz/"$target".status
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_target "$target" &
  running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
  log=build/fuzz/$target.log
  if [ "$(cat build/fuzz/"$target".status 2>/dev/null)" = 0 ]; then
    echo "$target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "$target: FINDING (log $log)"
    grep -E "ERROR|SUMMARY|Test unit written|^ *#[0-9]+ " "$log" 2>/dev/null | head -30
    status=1
  fi
done
exit $status
