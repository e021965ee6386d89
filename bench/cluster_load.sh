#!/usr/bin/env bash
# Load on loopback with wrk: getRecentEvents and submitReport (a new device each time) at the
# same moment, against 3 instances on PostgreSQL behind HAProxy (tools/cluster.sh) or one
# instance on SQLite; then the confirmed reports are counted against the rows in the store.
#
#   bench/cluster_load.sh [--mode cluster|sqlite] [--seconds 60] [--fault none|kill|pgstop|reload]
#                         [--cpus 10-13] [--client-cpus 14] [--connections 64]
#                         [--poll-connections N] [--report-connections N]
#                         [--instances 3] [--threads 2]
#
# The connections are shared half and half between polls and reports unless given apart; a
# side given 0 connections is not run. The CPU the instances used is read from /proc, so the
# figures per instance core-second are not distorted by the rest of the machine.
# --fault kill: kill -9 one instance a third of the way in; pgstop: stop PostgreSQL for 10 s
# a third of the way in; reload: reload HAProxy (tools/cluster.sh reload) a third of the way in.
# Every process is pinned (--cpus for the servers, PostgreSQL and
# HAProxy, --client-cpus for wrk), and the load average is printed beside the figures.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
mode=cluster seconds=60 fault=none cpus=10-13 client_cpus=14 connections=64
poll_connections="" report_connections="" instances=3 threads=2
while [ $# -gt 0 ]; do
  case "$1" in
    --mode) mode="$2" ;; --seconds) seconds="$2" ;; --fault) fault="$2" ;;
    --cpus) cpus="$2" ;; --client-cpus) client_cpus="$2" ;; --connections) connections="$2" ;;
    --poll-connections) poll_connections="$2" ;; --report-connections) report_connections="$2" ;;
    --instances) instances="$2" ;; --threads) threads="$2" ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
server="${LARK_SERVER:-$repo/build-rel/bin/larkspan-server}"
export LARK_SERVER="$server"
dir="$(mktemp -d /tmp/lark-load-XXXXXX)"
export LARK_LOCATIONS
LARK_LOCATIONS="$(python3 -c "import json;d=json.load(open('$repo/resources/eventdb.txt'));print(','.join('%d:%d'%(x['i'],x['p']) for x in d['l']))")"
export LARK_RUN=$$

cleanup() {
  if [ "$mode" = cluster ]; then "$repo/tools/cluster.sh" stop --dir "$dir" >/dev/null 2>&1 || true
  elif [ -n "${pid:-}" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  # The database and the logs of a run take hundreds of megabytes.
  rm -rf "$dir"
}
trap cleanup EXIT

if [ "$mode" = cluster ]; then
  "$repo/tools/cluster.sh" start "$instances" --dir "$dir" --threads "$threads" --no-cap --cpus "$cpus" >/dev/null
  source "$dir/cluster.env"
  port=$CLUSTER_PORT
  count_rows() {
    PGPASSWORD="$(cat "$dir/pg.password")" psql -h 127.0.0.1 -p "$POSTGRES_PORT" -U larkspan larkspan -tAc "SELECT count(*) FROM reports"
  }
else
  python3 - "$repo/server/larkspan-server.conf.example" "$dir/one.conf" <<EOF
import json, sys
s = json.load(open(sys.argv[1])); s.pop("_about")
s.update({"listenPort": 0, "adminPort": 0, "dataFolder": "$dir/data", "threads": $threads, "addressCapReports": 0})
json.dump(s, open(sys.argv[2], "w"))
EOF
  taskset -c "$cpus" "$server" --config "$dir/one.conf" --seed "$repo/server/seed" \
    --seed-eventdb "$repo/resources/eventdb.txt" >"$dir/one.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q listening "$dir/one.log" && break; sleep 0.1; done
  port="$(sed -n 's/.*listening on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$dir/one.log")"
  count_rows() { sqlite3 "$dir/data/larkspan.sqlite" "SELECT count(*) FROM reports"; }
fi
before="$(count_rows)"
poll_connections="${poll_connections:-$((connections / 2))}"
report_connections="${report_connections:-$((connections / 2))}"
server_pids() {
  if [ "$mode" = cluster ]; then cat "$dir"/instance-*.pid; else echo "$pid"; fi
}
# utime + stime of the server processes, in clock ticks.
server_ticks() {
  local total=0 p
  for p in $(server_pids); do
    [ -r "/proc/$p/stat" ] || continue
    total=$((total + $(sed 's/.*) //' "/proc/$p/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
load_side() {  # name connections script
  if [ "$2" -gt 0 ]; then
    taskset -c "$client_cpus" wrk -t1 -c"$2" -d"${seconds}s" --latency -s "$repo/bench/wrk/$3" \
      "http://127.0.0.1:$port" >"$dir/$1.out" 2>&1 &
  else
    : >"$dir/$1.out"
    true &
  fi
}
ticks_before="$(server_ticks)"
load_side polls "$poll_connections" poll.lua
polls=$!
load_side reports "$report_connections" report.lua
reports=$!
if [ "$fault" != none ]; then
  sleep $((seconds / 3))
  if [ "$fault" = kill ]; then
    kill -9 "$(cat "$dir/instance-2.pid")"
    echo "fault: instance 2 killed with -9 at $((seconds / 3)) s"
  elif [ "$fault" = reload ]; then
    "$repo/tools/cluster.sh" reload --dir "$dir" --cpus "$cpus"
    echo "fault: HAProxy reloaded at $((seconds / 3)) s"
  else
    as_pg=(); [ "$(id -u)" -eq 0 ] && as_pg=(runuser -u nobody --)
    bin="$(dirname "$(ls /usr/lib/postgresql/*/bin/pg_ctl | tail -1)")"
    "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/pg" -m fast -w stop >/dev/null
    echo "fault: PostgreSQL stopped at $((seconds / 3)) s"
    sleep 10
    "${as_pg[@]}" taskset -c "$cpus" "$bin/pg_ctl" -D "$dir/pg" -l "$dir/pg-log/postgres.log" -w \
      -o "-p $POSTGRES_PORT -c listen_addresses=127.0.0.1 -c unix_socket_directories='' -c max_connections=300 -c shared_buffers=256MB" \
      start >/dev/null
    echo "fault: PostgreSQL started again after 10 s"
  fi
fi
wait "$polls" "$reports"
load="$(cut -d' ' -f1-3 /proc/loadavg)"
server_cpu="$(awk -v t="$(( $(server_ticks) - ticks_before ))" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.1f", t / hz}')"
# Reports confirmed in the last moment are committed before their answer; count after the
# servers have shut down gracefully (cluster) or drained (one instance).
if [ "$mode" = cluster ]; then
  for f in "$dir"/instance-*.pid; do kill -TERM "$(cat "$f")" 2>/dev/null || true; done
  sleep 2
else
  kill -TERM "$pid"; wait "$pid" || true; pid=""
fi
rows=$(( $(count_rows) - before ))
grep RESULT "$dir/polls.out" "$dir/reports.out" | sed 's/.*RESULT //' || true
grep "Requests/sec" "$dir/polls.out" "$dir/reports.out" | sed 's/.*out:/  /' || true
ok="$(sed -n 's/.*RESULT reports ok=\([0-9]*\).*/\1/p' "$dir/reports.out")"
ok="${ok:-0}"
polled="$(sed -n 's/.*RESULT polls ok=\([0-9]*\).*/\1/p' "$dir/polls.out")"
polled="${polled:-0}"
awk -v p="$polled" -v r="$ok" -v c="$server_cpu" 'BEGIN{ if (c > 0) printf "server CPU %.1f s: %.0f polls + %.0f reports per server core-second\n", c, p / c, r / c }'
echo "mode=$mode seconds=$seconds fault=$fault cpus=$cpus client=$client_cpus connections=$poll_connections+$report_connections instances=$instances threads=$threads"
echo "confirmed reports $ok, rows stored $rows, confirmed but missing $(( ok > rows ? ok - rows : 0 )); load average $load"
