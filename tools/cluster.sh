#!/usr/bin/env bash
# larkspan-server at scale, on loopback: a PostgreSQL cluster in a data folder, N server
# instances on it and HAProxy in front, each started by this script and stopped by its PID.
#
#   tools/cluster.sh start [N] [--dir DIR] [--port PORT] [--threads T] [--tls CERT.pem]
#                          [--no-cap] [--cpus LIST]
#   tools/cluster.sh stop [--dir DIR]
#   tools/cluster.sh reload [--dir DIR]
#   tools/cluster.sh status [--dir DIR]
#
# N instances (3 by default), each with T I/O threads (2), behind HAProxy on 127.0.0.1:PORT
# (a free port unless given). With --tls, HAProxy terminates TLS with CERT.pem (certificate
# and key in one file) and the instances stay plain HTTP on loopback; docs/server.md says why.
# --no-cap lifts the per-address cap (a load test sends everything from one address).
# --cpus pins every process of the cluster to those CPUs (taskset list, e.g. 0-4).
# reload starts a new HAProxy on the same configuration, which takes the listening sockets
# over from the old one (no connection refused meanwhile); the old one finishes the requests
# it holds and exits.
# DIR (build/cluster by default) holds everything: pg/ (the database) and pg-log/, the
# instances' settings, logs and PID files, haproxy.cfg and cluster.env (the ports, for scripts).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:-}"
[ $# -gt 0 ] && shift
count=3
dir="${LARK_CLUSTER_DIR:-$repo/build/cluster}"
port=""
threads=2
tls=""
cap=20
cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --tls) tls="$2"; shift 2 ;;
    --no-cap) cap=0; shift ;;
    --cpus) cpus="$2"; shift 2 ;;
    [0-9]*) count="$1"; shift ;;
    *) echo "cluster.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

server="${LARK_SERVER:-$repo/build/bin/larkspan-server}"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

# PostgreSQL will not run as root; then its programs run as nobody, who owns pg/.
as_pg=()
[ "$(id -u)" -eq 0 ] && as_pg=(runuser -u nobody --)

pg_bin() {
  local best=""
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && best="$d"
  done
  [ -z "$best" ] && command -v initdb >/dev/null && best="$(dirname "$(command -v initdb)")"
  [ -n "$best" ] || { echo "cluster.sh: PostgreSQL's server programs are missing (tools/deps.sh)" >&2; exit 1; }
  echo "$best"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Sends TERM to the PID in file $1 and waits up to 30 s for it to end.
stop_pid() {
  local file="$1" pid
  alive "$file" || { rm -f "$file"; return 0; }
  pid="$(cat "$file")"
  kill -TERM "$pid"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { echo "cluster.sh: $pid did not stop; killing it" >&2; kill -KILL "$pid"; }
  rm -f "$file"
}

start_postgres() {
  local bin; bin="$(pg_bin)"
  mkdir -p "$dir"
  if [ ! -f "$dir/pg/PG_VERSION" ]; then
    mkdir -p "$dir/pg"
    head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$dir/pg.password"
    chmod 600 "$dir/pg.password"
    mkdir -p "$dir/pg-log"
    if [ ${#as_pg[@]} -gt 0 ]; then
      # nobody must reach its folders through DIR.
      chmod o+x "$dir"
      chown nobody "$dir/pg" "$dir/pg-log" "$dir/pg.password"
    fi
    "${as_pg[@]}" "$bin/initdb" -D "$dir/pg" -U larkspan -E UTF8 --auth=scram-sha-256 \
      --pwfile="$dir/pg.password" >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  pg_port="$(free_port)"
  # Durable commits (fsync and synchronous_commit on, the defaults); enough connections for
  # every instance's pool and listener.
  "${as_pg[@]}" "${pin[@]}" "$bin/pg_ctl" -D "$dir/pg" -l "$dir/pg-log/postgres.log" -w -t 60 \
    -o "-p $pg_port -c listen_addresses=127.0.0.1 -c unix_socket_directories='' -c max_connections=300 -c shared_buffers=256MB" \
    start >/dev/null
  PGPASSWORD="$(cat "$dir/pg.password")" psql -h 127.0.0.1 -p "$pg_port" -U larkspan -d postgres -tAc \
    "SELECT 1 FROM pg_database WHERE datname = 'larkspan'" | grep -q 1 ||
    PGPASSWORD="$(cat "$dir/pg.password")" psql -h 127.0.0.1 -p "$pg_port" -U larkspan -d postgres -qc \
      "CREATE DATABASE larkspan"
}

# Settings of instance $1: the development keys of the example file, the shared store, the
# balancer as the one trusted proxy.
write_settings() {
  local i="$1" listen="$2" admin="$3"
  python3 - "$repo/server/larkspan-server.conf.example" "$dir/instance-$i.conf" <<EOF
import json, sys
s = json.load(open(sys.argv[1]))
s.pop("_about", None)
s.update({
    "_about": "instance $i of tools/cluster.sh",
    "listenPort": $listen, "adminPort": $admin, "dataFolder": "$dir/data",
    "store": "postgresql://larkspan:$(cat "$dir/pg.password")@127.0.0.1:$pg_port/larkspan",
    "trustedProxies": ["127.0.0.1"], "threads": $threads, "addressCapReports": $cap,
})
json.dump(s, open(sys.argv[2], "w"), indent=2)
EOF
  chmod 600 "$dir/instance-$i.conf"
}

start_instance() {
  local i="$1" listen admin
  listen="$(free_port)"
  admin="$(free_port)"
  write_settings "$i" "$listen" "$admin"
  local seed=()
  # The first instance seeds the empty store; the others find it filled.
  [ "$i" -eq 1 ] && seed=(--seed "$repo/server/seed" --seed-eventdb "$repo/resources/eventdb.txt")
  "${pin[@]}" "$server" --config "$dir/instance-$i.conf" "${seed[@]}" >"$dir/instance-$i.log" 2>&1 &
  echo $! >"$dir/instance-$i.pid"
  for _ in $(seq 200); do
    grep -q "listening on" "$dir/instance-$i.log" && break
    alive "$dir/instance-$i.pid" || { cat "$dir/instance-$i.log" >&2; exit 1; }
    sleep 0.05
  done
  grep -q "listening on" "$dir/instance-$i.log" || { echo "cluster.sh: instance $i did not start" >&2; exit 1; }
  echo "$listen"
}

write_haproxy() {
  local bind="bind 127.0.0.1:$port"
  [ -n "$tls" ] && bind="$bind ssl crt $tls alpn http/1.1"
  {
    cat <<EOF
# Written by tools/cluster.sh.
global
    maxconn 8000
EOF
    cat "$repo/tools/haproxy-tls.cfg"
    cat <<EOF
    # A reload hands the listening sockets to the new process through this socket.
    stats socket $dir/haproxy.sock mode 600 expose-fd listeners level admin

defaults
    mode http
    option http-keep-alive
    option forwardfor
    timeout connect 2s
    timeout client 30s
    timeout server 30s
    timeout http-keep-alive 30s
    # The push stream stays open: an hour, with the servers' keep-alive comments every 15 s.
    timeout tunnel 1h
    # A request that found its instance gone (killed) is tried once more on another.
    retries 2
    option redispatch

frontend larkspan
    $bind
EOF
    [ -n "$tls" ] && echo '    http-response set-header Strict-Transport-Security "max-age=31536000"'
    cat <<EOF
    default_backend instances

backend instances
    balance roundrobin
    # An instance answers /health for as long as it serves; checked every second, out after
    # two misses, back after two answers.
    option httpchk GET /health
    http-check expect status 200
    default-server check inter 1s fall 2 rise 2 maxconn 2000
    http-reuse safe
EOF
    for i in $(seq "$count"); do
      echo "    server instance-$i 127.0.0.1:${ports[$i]}"
    done
  } >"$dir/haproxy.cfg"
}

case "$cmd" in
  start)
    [ -x "$server" ] || { echo "cluster.sh: build larkspan-server first ($server)" >&2; exit 1; }
    command -v haproxy >/dev/null || { echo "cluster.sh: haproxy is missing (tools/deps.sh)" >&2; exit 1; }
    if alive "$dir/haproxy.pid"; then echo "cluster.sh: already running in $dir" >&2; exit 1; fi
    start_postgres
    declare -A ports
    for i in $(seq "$count"); do ports[$i]="$(start_instance "$i")"; done
    [ -n "$port" ] || port="$(free_port)"
    write_haproxy
    haproxy -c -q -f "$dir/haproxy.cfg"
    "${pin[@]}" haproxy -D -f "$dir/haproxy.cfg" -p "$dir/haproxy.pid"
    {
      echo "CLUSTER_PORT=$port"
      echo "POSTGRES_PORT=$pg_port"
      for i in $(seq "$count"); do
        echo "INSTANCE_${i}_PORT=${ports[$i]}"
        echo "INSTANCE_${i}_ADMIN_PORT=$(python3 -c "import json;print(json.load(open('$dir/instance-$i.conf'))['adminPort'])")"
      done
    } >"$dir/cluster.env"
    echo "larkspan cluster: $count instances on PostgreSQL (127.0.0.1:$pg_port) behind HAProxy on $([ -n "$tls" ] && echo https || echo http)://127.0.0.1:$port"
    echo "  settings and logs in $dir; stop with: tools/cluster.sh stop --dir $dir"
    ;;
  reload)
    alive "$dir/haproxy.pid" || { echo "cluster.sh: HAProxy is not running in $dir" >&2; exit 1; }
    haproxy -c -q -f "$dir/haproxy.cfg"
    old="$(cat "$dir/haproxy.pid")"
    "${pin[@]}" haproxy -D -f "$dir/haproxy.cfg" -p "$dir/haproxy.pid" -x "$dir/haproxy.sock" -sf "$old"
    echo "HAProxy reloaded: $(cat "$dir/haproxy.pid") took over from $old"
    ;;
  stop)
    stop_pid "$dir/haproxy.pid"
    for f in "$dir"/instance-*.pid; do [ -e "$f" ] && stop_pid "$f"; done
    if [ -f "$dir/pg/postmaster.pid" ]; then
      "${as_pg[@]}" "$(pg_bin)/pg_ctl" -D "$dir/pg" -m fast -w stop >/dev/null
    fi
    echo "larkspan cluster in $dir stopped"
    ;;
  status)
    alive "$dir/haproxy.pid" && echo "haproxy: pid $(cat "$dir/haproxy.pid")" || echo "haproxy: stopped"
    for f in "$dir"/instance-*.pid; do
      [ -e "$f" ] || continue
      alive "$f" && echo "$(basename "$f" .pid): pid $(cat "$f")" || echo "$(basename "$f" .pid): stopped"
    done
    [ -f "$dir/pg/postmaster.pid" ] && echo "postgresql: pid $(head -1 "$dir/pg/postmaster.pid")" || echo "postgresql: stopped"
    ;;
  *)
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
