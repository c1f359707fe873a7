#!/usr/bin/env bash
# Runs a command on a machine kept busy on purpose: beside it, stress-ng keeps two CPU workers per
# core busy (TABRIX_LOAD_PER_CORE sets how many), as other builds and tests would. A test that
# waits for a time instead of for what it checks fails here first. The command runs RUNS times in
# a row (default 1) and the script stops at the first failure; each run's time and the load average
# are printed. The workers end with the script.
#   ./scripts/test-under-load.sh [--runs RUNS] [COMMAND [ARGUMENTS...]]   (default: ./scripts/test.sh)
# Examples:
#   ./scripts/test-under-load.sh --runs 3                 the whole test command, three times
#   ./scripts/test-under-load.sh ctest --test-dir build/test -R GuiWalkthrough
# Exit status: the command's (the failing run's), or 2 when stress-ng is missing or the usage wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=1
if [ "${1:-}" = --runs ]; then
    runs=${2:-}
    shift 2 || true
fi
case $runs in
[1-9] | [1-9][0-9]) ;;
*) echo "usage: $0 [--runs RUNS] [COMMAND [ARGUMENTS...]] (RUNS 1 to 99)" >&2; exit 2 ;;
esac
per_core=${TABRIX_LOAD_PER_CORE:-2}
case $per_core in
[1-9]) ;;
*) echo "TABRIX_LOAD_PER_CORE must be 1 to 9" >&2; exit 2 ;;
esac
[ $# -gt 0 ] || set -- ./scripts/test.sh
if ! command -v stress-ng >/dev/null; then
    echo "test-under-load: stress-ng is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

say() { echo "test-under-load: $*"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
workers=$((per_core * $(nproc)))
# stress-ng ends its workers when it is ended itself.
stress-ng --cpu "$workers" --cpu-load 100 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
say "$workers busy workers beside: $* (load average $(load))"

for run in $(seq "$runs"); do
    started=$SECONDS
    status=0
    "$@" || status=$?
    kill -0 "$stress" 2>/dev/null || { say "stress-ng ended early: the run was not under load" >&2; exit 2; }
    say "run $run of $runs: exit status $status after $((SECONDS - started)) s (load average $(load))"
    [ "$status" -eq 0 ] || exit "$status"
done
say "passed $runs time(s) in a row under load"
