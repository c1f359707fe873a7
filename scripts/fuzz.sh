#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 180 s):
#   ./scripts/fuzz.sh [--cpu] [seconds] [target...]
#     targets: firmware_parser answer_reader serial_status property_text
# The seconds are wall-clock time, or with --cpu the CPU time the target itself gets (user and
# system), which on a busy machine can take much longer: the target then runs in rounds of at most
# a minute each, every round going on from the corpus the earlier ones grew, until it had its time.
# Each starts from its seed corpus (tests/fuzz/corpus/<target>/). An input that crashes a target is
# written to tests/fuzz/regressions/<target>/, where the ordinary tests (test_fuzzreplay) replay it;
# commit it with the fix. Ends non-zero when a target fails. Only the fuzz targets and the
# libraries they need are built (build/fuzz, with ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
cpu=false
if [ "${1:-}" = --cpu ]; then
  cpu=true
  shift
fi
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(firmware_parser answer_reader serial_status property_text)
build=build/fuzz
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRIX_FUZZ=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -j"$(nproc)"
# Undefined behaviour ends a run as a crash does, so that its input is kept.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# CPU seconds (user and system) of this script's children that have ended so far, from bash's
# `times`, into the variable children_cpu. Not in a command substitution: a subshell counts its
# own children only.
children_cpu=0
count_children_cpu() {
  times >"$work/times"
  children_cpu=$(tail -n 1 "$work/times" | awk '{
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, "m"); sub("s", "", t[2]); total += t[1] * 60 + t[2] }
    printf "%.0f", total }')
}

for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/"$target"/* "$work/$target"/
  if $cpu; then
    echo "fuzz: $target for $seconds s of CPU time"
  else
    echo "fuzz: $target for $seconds s"
  fi
  status=0
  count_children_cpu
  start_cpu=$children_cpu
  start_wall=$SECONDS
  used=0
  runs=0
  : >"$work/$target.log"
  while :; do
    round=$seconds
    if $cpu; then
      round=$((seconds - used))
      [ "$round" -gt 60 ] && round=60
    fi
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$round" -max_len=8192 -print_final_stats=1 \
      -artifact_prefix=tests/fuzz/regressions/"$target"/ "$work/$target" >"$work/$target.round.log" 2>&1 || status=$?
    cat "$work/$target.round.log" >>"$work/$target.log"
    runs=$((runs + $(grep -Eo "^stat::number_of_executed_units: *[0-9]+" "$work/$target.round.log" | awk '{print $2}' || echo 0)))
    count_children_cpu
    used=$((children_cpu - start_cpu))
    if [ "$status" -ne 0 ] || ! $cpu || [ "$used" -ge "$seconds" ]; then
      break
    fi
  done
  grep -E "^(==[0-9]+==ERROR|SUMMARY)" "$work/$target.log" || true
  grep -Eo "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+" "$work/$target.round.log" | tail -n 1 || true
  echo "fuzz: $target: $runs executions, $used s CPU time, $((SECONDS - start_wall)) s wall time"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/$target.round.log"
    echo "fuzz: $target failed"
    exit 1
  fi
done
