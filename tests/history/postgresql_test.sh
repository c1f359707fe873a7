#!/usr/bin/env bash
# A department's history: a PostgreSQL server of the test's own (initdb and pg_ctl in a temporary
# folder, as an unprivileged user) and two stations, each with its own history file, updating
# tables at once and sending their records to it. One station loses the server mid-run: its
# records wait in its file and reach the server once it is back, with its next run and with
# history --push, each exactly once.
# Arguments: the tabrix-fwupdate binary. Exit status 77: no PostgreSQL server programs, or run as
# root with no unprivileged user to run the server.
set -uo pipefail
tool=$1
work=$(mktemp -d)
chmod 755 "$work"
failures=0
server_user=""
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ] || [ ! -x "$pg_bin/pg_ctl" ]; then
  echo "skipped: no PostgreSQL server programs (scripts/setup.sh installs postgresql)"
  rm -rf "$work"
  exit 77
fi
# The server refuses to run as root: as root, it runs as nobody.
as_server() {
  if [ -n "$server_user" ]; then runuser -u "$server_user" -- "$@"; else "$@"; fi
}
if [ "$(id -u)" -eq 0 ]; then
  if id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
    server_user=nobody
  else
    echo "skipped: run as root and no unprivileged user (nobody) with runuser to run the server"
    rm -rf "$work"
    exit 77
  fi
fi
data=$work/pgdata
mkdir -p "$data" "$work/sock"
[ -z "$server_user" ] || chown "$server_user" "$data" "$work/sock"

cleanup() {
  as_server "$pg_bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL $1"
  [ -n "${2:-}" ] && sed 's/^/    /' <<<"$2"
  failures=$((failures + 1))
}

if ! out=$(as_server "$pg_bin/initdb" -D "$data" -U tabrix --auth=trust -E UTF8 2>&1); then
  fail "initdb" "$out"
  exit 1
fi
# A free port: the kernel's choice for a socket that is closed again at once.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_server() {
  as_server "$pg_bin/pg_ctl" -D "$data" -l "$work/sock/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $work/sock -c fsync=off" start >/dev/null 2>&1
}
stop_server() { as_server "$pg_bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1; }
if ! start_server; then
  fail "server start" "$(cat "$work/sock/server.log" 2>/dev/null)"
  exit 1
fi
url="postgresql://tabrix@127.0.0.1:$port/postgres"
psql_value() { psql -X -A -t -q "$url" -c "$1" 2>&1; }

# station NAME N: N single updates, one after another, of tables with serial numbers NAME-1 ...
# (each a new table with firmware 1.05); the exit status of each is kept in NAME.status.
station() {
  local name=$1 count=$2 i
  for i in $(seq "$count"); do
    env TABRIX_HISTORY="$work/$name.sqlite" TABRIX_HISTORY_SERVER="$url" \
      TABRIX_SIM="t=local,speed=0,serial=$name$i" "$tool" update --yes >>"$work/$name.log" 2>&1
    echo $? >>"$work/$name.status"
  done
}
codes_ok() { ! grep -qv '^0$' "$work/$1.status"; }

# Two stations at once, both reaching the server.
station 1 10 &
a=$!
station 2 10 &
b=$!
wait "$a" "$b"
codes_ok 1 && codes_ok 2 || fail "stations: an update failed" "$(cat "$work/1.log" "$work/2.log")"
got=$(psql_value "SELECT count(*) || ' ' || count(DISTINCT uid) || ' ' || count(*) FILTER (WHERE outcome = 'success') FROM attempts")
[ "$got" = "20 20 20" ] && echo "ok   two-stations-at-once" || fail "two-stations-at-once: $got (want 20 20 20)"

# The server goes down in the middle of two stations' runs: station 3 runs 7 updates and the server
# stops after its third, while station 1 runs 4 more. Their updates go on and succeed; what the
# server did not take waits in each station's file.
: >"$work/3.status"
station 3 7 &
c=$!
station 1 4 &
d=$!
for _ in $(seq 1200); do [ "$(wc -l <"$work/3.status")" -ge 3 ] && break; sleep 0.05; done
stop_server
wait "$c" "$d"
grep -q 'History server not reached' "$work/3.log" || fail "server-lost: not said" "$(cat "$work/3.log")"
codes_ok 1 && codes_ok 3 && echo "ok   server-lost-updates-go-on" ||
  fail "server-lost: an update failed" "$(cat "$work/1.log" "$work/3.log")"
waiting=$(sqlite3 "$work/3.sqlite" 'SELECT count(*) FROM attempts WHERE pushed_revision < revision')
[ "$waiting" -ge 3 ] && echo "ok   server-lost-records-wait" || fail "server-lost: $waiting record(s) wait (want 3 or more)"
out=$(env TABRIX_HISTORY="$work/3.sqlite" "$tool" history --push --history "$url" 2>&1)
rc=$?
[ "$rc" -eq 11 ] && echo "ok   push-without-server" || fail "push-without-server: exit $rc (want 11)" "$out"

# The server is back: station 1's next update sends its own waiting records with its own; station 3
# sends its waiting ones with history --push, and a second push sends nothing.
start_server || fail "server restart" "$(cat "$work/sock/server.log")"
station 1 1
waiting=$(sqlite3 "$work/1.sqlite" 'SELECT count(*) FROM attempts WHERE pushed_revision < revision')
[ "$waiting" = 0 ] && echo "ok   next-run-catches-up" || fail "next-run-catches-up: $waiting record(s) still wait"
out=$(env TABRIX_HISTORY="$work/3.sqlite" "$tool" history --push --history "$url" 2>&1)
rc=$?
[ "$rc" -eq 0 ] && grep -qE '^Sent [1-7] record\(s\)' <<<"$out" && echo "ok   push-after-return" ||
  fail "push-after-return: exit $rc" "$out"
out=$(env TABRIX_HISTORY="$work/3.sqlite" "$tool" history --push --history "$url" 2>&1)
grep -q '^Sent 0 record(s)' <<<"$out" && echo "ok   push-again-sends-nothing" || fail "push-again-sends-nothing" "$out"

# A record sent twice stays one: the file's marks are undone as if the answer to a commit was lost.
sqlite3 "$work/1.sqlite" 'UPDATE attempts SET pushed_revision = 0' >/dev/null
out=$(env TABRIX_HISTORY="$work/1.sqlite" "$tool" history --push --history "$url" 2>&1)
grep -q '^Sent 15 record(s)' <<<"$out" || fail "resend: all 15 sent again" "$out"

# 10 + 4 + 1 of station 1, 10 of station 2, 7 of station 3.
got=$(psql_value "SELECT count(*) || ' ' || count(DISTINCT uid) FROM attempts")
[ "$got" = "32 32" ] && echo "ok   each-record-once" || fail "each-record-once: $got (want 32 32)"
# The server holds what the files hold, field for field.
for name in 1 2 3; do
  local_rows=$(sqlite3 -separator '|' "$work/$name.sqlite" \
    "SELECT uid, serial, firmware_before, firmware_after, outcome, sectors_written, image_sha256 FROM attempts ORDER BY uid")
  server_rows=$(psql -X -A -t -q -F '|' "$url" -c "SELECT uid, serial, firmware_before, firmware_after, outcome,
    sectors_written, image_sha256 FROM attempts WHERE serial LIKE '$name%' ORDER BY uid" 2>&1)
  [ "$local_rows" = "$server_rows" ] && echo "ok   server-matches-station-$name" ||
    fail "server-matches-station-$name" "$(diff <(echo "$local_rows") <(echo "$server_rows"))"
done
got=$(psql_value "SELECT count(*) FROM attempts WHERE serial LIKE '3%' AND outcome = 'success' AND ended_at IS NOT NULL")
[ "$got" = 7 ] || fail "server-station-3: $got completed records (want 7)"

# The history command reads the server with --history URL: every station's attempts.
out=$("$tool" history --history "$url" --since 2000-01-01 2>&1)
[ "$(grep -c '  success  ' <<<"$out")" -eq 32 ] && echo "ok   history-from-server" || fail "history-from-server" "$out"
out=$("$tool" history --history "$url" --serial 31 --json 2>&1)
[ "$(grep -c '"serial":"31"' <<<"$out")" -eq 1 ] && echo "ok   history-from-server-by-serial" ||
  fail "history-from-server-by-serial" "$out"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
