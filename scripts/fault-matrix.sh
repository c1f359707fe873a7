#!/usr/bin/env bash
# Runs the full fault matrix: every fault kind at every command of a full update of a simulated
# table (about 4800 runs), built with AddressSanitizer and UndefinedBehaviorSanitizer so that a
# crash on any failure path shows. Prints one summary per fault kind. Takes a quarter of an hour
# or more; the default test run (scripts/test.sh) only takes every 37th command.
#   ./scripts/fault-matrix.sh            the full matrix
#   ./scripts/fault-matrix.sh 5          every 5th command
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/matrix
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRIX_SANITIZE=ON -DTABRIX_WERROR=ON \
  -DTABRIX_FAULT_MATRIX=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_faultmatrix
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
if [ -n "${1:-}" ]; then
  export TABRIX_MATRIX_STRIDE="$1"
  exec "$build/tests/faultmatrix/test_faultmatrix"
fi
status=0
ctest --test-dir "$build" -L matrix --output-on-failure -j"$(nproc)" || status=$?
echo
echo "Fault matrix summary:"
awk '/^fault matrix /{on=1; print; next} on && /^    /{print; next} {on=0}' "$build"/Testing/Temporary/LastTest.log
exit $status
