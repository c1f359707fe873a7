# shellcheck shell=bash
# Sourced by the test scripts: a wait for a condition, not for a time. The bound is only reached
# when something is wrong, so it is generous: a busy machine may take many times as long as an
# idle one to start a program or answer.
#   wait_until SECONDS COMMAND...   runs the command every tenth of a second until it succeeds;
#                                   status 1 when it has not within SECONDS seconds
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
