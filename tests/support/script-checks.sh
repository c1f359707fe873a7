# shellcheck shell=bash
# Sourced by the test scripts that run a program and judge its exit status and output:
#   fail MESSAGE [OUTPUT]             counts a failure and says it, with the output indented
#   run NAME STATUS -- COMMAND...     runs the command into $out and checks its exit status
#   has PATTERN...                    every pattern matches a line of the last run's output
#   lacks PATTERN...                  no pattern matches a line of it
# The script sets failures=0 first and ends with its count.

fail() {
  echo "FAIL $1"
  [ -n "${2:-}" ] && sed 's/^/    /' <<<"$2"
  failures=$((failures + 1))
}

run() {
  local name=$1 status=$2
  shift 3
  out=$("$@" 2>&1 </dev/null)
  local rc=$?
  current=$name
  if [ "$rc" -ne "$status" ]; then
    fail "$name: exit $rc (want $status)" "$out"
    return 1
  fi
  echo "ok   $name"
}

has() {
  local pattern
  for pattern in "$@"; do
    grep -qE -- "$pattern" <<<"$out" || fail "$current: no line matches '$pattern'" "$out"
  done
}

lacks() {
  local pattern
  for pattern in "$@"; do
    grep -qE -- "$pattern" <<<"$out" && fail "$current: a line matches '$pattern'" "$out"
  done
}
