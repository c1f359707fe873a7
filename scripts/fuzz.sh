#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 180 s):
#   ./scripts/fuzz.sh [seconds] [target...]     targets: firmware_parser answer_reader serial_status property_text
# Each starts from its seed corpus (tests/fuzz/corpus/<target>/). An input that crashes a target is
# written to tests/fuzz/regressions/<target>/, where the ordinary tests (test_fuzzreplay) replay it;
# commit it with the fix. Ends non-zero when a target fails. Only the fuzz targets and the
# libraries they need are built (build/fuzz, with ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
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
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/"$target"/* "$work/$target"/
  echo "fuzz: $target for $seconds s"
  status=0
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix=tests/fuzz/regressions/"$target"/ "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY)" "$work/$target.log" || true
  grep -Eo "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+" "$work/$target.log" | tail -n 1 || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/$target.log"
    echo "fuzz: $target failed"
    exit 1
  fi
done
