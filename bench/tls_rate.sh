#!/usr/bin/env bash
# TLS handshakes per second of the server's CPU, full and resumed: HAProxy with the TLS
# settings of tools/cluster.sh (tools/haproxy-tls.cfg), or one larkspan-server terminating TLS
# itself; an ECDSA P-256 and an RSA-2048 certificate; TLS 1.2 and TLS 1.3. The server runs one
# thread pinned to one CPU (HAProxy answers a small request itself, with no instances behind
# it, so only its TLS and connection work is counted); the clients (tools/tls_handshakes.cpp,
# built here) run on other CPUs, each connection one handshake, one request (GET /health) and
# a close. The server's CPU time comes from /proc before and after each run.
#
#   bench/tls_rate.sh [--target haproxy|server] [--seconds 10] [--rounds 3]
#                     [--server-cpu 14] [--client-cpus 8-9] [--connections 8]
#                     [--certs "ecdsa rsa"] [--versions "1.2 1.3"] [--groups LIST]
#                     [--set 'GLOBAL LINE']...
#
# Full and resumed runs alternate --rounds times and each figure is the median of its rounds,
# so that a burst of load elsewhere on the machine moves one round rather than the ratio.
# --groups: the key-exchange groups the clients offer, in order (OpenSSL's list; X25519 first
# by default, as browsers do; TLS 1.2 with an ECDSA P-256 certificate needs P-256 in it).
# --set adds a line to HAProxy's global section after the shared ones, to compare a setting
# (e.g. --set 'tune.ssl.cachesize 0').
# --target server runs build-rel's larkspan-server (LARK_SERVER to choose another).
# Everything (certificates, configuration, the client) lives in a temporary folder that goes
# when the script ends.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
target=haproxy seconds=10 rounds=3 server_cpu=14 client_cpus=8-9 connections=8 certs="ecdsa rsa" versions="1.2 1.3"
groups="" extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) target="$2" ;; --seconds) seconds="$2" ;; --rounds) rounds="$2" ;;
    --server-cpu) server_cpu="$2" ;;
    --client-cpus) client_cpus="$2" ;; --connections) connections="$2" ;;
    --certs) certs="$2" ;; --versions) versions="$2" ;; --groups) groups="$2" ;;
    --set) extra+=("$2") ;;
    *) echo "tls_rate.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
server="${LARK_SERVER:-$repo/build-rel/bin/larkspan-server}"
case "$target" in
  haproxy) command -v haproxy >/dev/null || { echo "tls_rate.sh: haproxy is missing (tools/deps.sh)" >&2; exit 1; } ;;
  server) [ -x "$server" ] || { echo "tls_rate.sh: build larkspan-server first ($server)" >&2; exit 1; } ;;
  *) echo "tls_rate.sh: --target is haproxy or server" >&2; exit 2 ;;
esac

dir="$(mktemp -d /tmp/lark-tls-XXXXXX)"
cleanup() {
  if [ -f "$dir/server.pid" ]; then kill -TERM "$(cat "$dir/server.pid")" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -Wall -Wextra -o "$dir/tls_handshakes" "$repo/tools/tls_handshakes.cpp" \
  -lssl -lcrypto -pthread

make_cert() {
  local kind="$1" key
  case "$kind" in
    ecdsa) key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256) ;;
    rsa) key=(-newkey rsa:2048) ;;
    *) echo "tls_rate.sh: unknown certificate type $kind (ecdsa or rsa)" >&2; exit 2 ;;
  esac
  openssl req -x509 "${key[@]}" -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$dir/$kind.key" -out "$dir/$kind.crt" 2>/dev/null
  cat "$dir/$kind.crt" "$dir/$kind.key" >"$dir/$kind.pem"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

start_haproxy() {
  local kind="$1"
  port="$(free_port)"
  {
    echo "global"
    echo "    nbthread 1"
    echo "    maxconn 8000"
    cat "$repo/tools/haproxy-tls.cfg"
    for line in "${extra[@]}"; do echo "    $line"; done
    cat <<EOF
defaults
    mode http
    timeout connect 2s
    timeout client 30s
    timeout server 30s
frontend tls
    bind 127.0.0.1:$port ssl crt $dir/$kind.pem alpn http/1.1
    http-request return status 200 content-type text/plain string ok
EOF
  } >"$dir/haproxy.cfg"
  haproxy -c -q -f "$dir/haproxy.cfg"
  taskset -c "$server_cpu" haproxy -D -f "$dir/haproxy.cfg" -p "$dir/server.pid"
  spid="$(cat "$dir/server.pid")"
}

# One larkspan-server with one I/O thread and the development keys of the example file.
start_server() {
  local kind="$1"
  port="$(free_port)"
  python3 - "$repo/server/larkspan-server.conf.example" "$dir/server.conf" <<EOF
import json, sys
s = json.load(open(sys.argv[1]))
s.pop("_about", None)
s.update({"listenAddress": "127.0.0.1", "listenPort": $port, "adminPort": $(free_port),
          "dataFolder": "$dir/data", "threads": 1, "tlsCert": "$dir/$kind.crt",
          "tlsKey": "$dir/$kind.key"})
json.dump(s, open(sys.argv[2], "w"), indent=2)
EOF
  taskset -c "$server_cpu" "$server" --config "$dir/server.conf" >"$dir/server.log" 2>&1 &
  spid=$!
  echo "$spid" >"$dir/server.pid"
  for _ in $(seq 200); do
    grep -q "listening on" "$dir/server.log" && return 0
    kill -0 "$spid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$dir/server.log" >&2
  echo "tls_rate.sh: larkspan-server did not start" >&2
  exit 1
}

stop_target() {
  kill -TERM "$spid"
  for _ in $(seq 200); do kill -0 "$spid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$dir/server.pid"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$spid/stat"; }

# One run: sets rate (handshakes per second of the server's CPU) and reused (handshakes resumed).
measure() {
  local version="$1" resume="$2" before after out n
  local args=(--port "$port" --ca "$dir/$kind.crt" --tls "$version" --seconds "$seconds"
              --connections "$connections")
  [ -n "$groups" ] && args+=(--groups "$groups")
  [ "$resume" = 1 ] && args+=(--resume)
  before="$(cpu_ticks)"
  out="$(taskset -c "$client_cpus" "$dir/tls_handshakes" "${args[@]}")" || {
    echo "tls_rate.sh: no handshake succeeded ($kind, TLS $version): $out" >&2
    exit 1
  }
  after="$(cpu_ticks)"
  read -r _ n _ reused _ errors _ <<<"$out"
  [ "$errors" -eq 0 ] || echo "tls_rate.sh: $errors failed connections ($kind, TLS $version)" >&2
  # Each client thread's first connection has nothing to resume.
  if [ "$resume" = 1 ] && [ "$reused" -lt $((n - connections)) ]; then
    echo "tls_rate.sh: only $reused of $n handshakes resumed ($kind, TLS $version)" >&2
    exit 1
  fi
  rate=$((n * $(getconf CLK_TCK) / (after - before)))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %-4s %10s %10s %6s\n' cert TLS full/s resumed/s ratio
for kind in $certs; do
  make_cert "$kind"
  "start_$target" "$kind"
  for version in $versions; do
    fulls=() resumes=()
    for _ in $(seq "$rounds"); do
      measure "$version" 0; fulls+=("$rate")
      measure "$version" 1; resumes+=("$rate")
    done
    full="$(median "${fulls[@]}")" resumed="$(median "${resumes[@]}")"
    printf '%-6s %-4s %10d %10d %6s\n' "$kind" "$version" "$full" "$resumed" \
      "$(awk -v a="$resumed" -v b="$full" 'BEGIN { printf "%.1f", a / b }')"
  done
  stop_target
done
echo "handshakes per second of $target's CPU (one thread on CPU $server_cpu; $connections clients on $client_cpus, median of $rounds runs of ${seconds} s); load average $(cut -d' ' -f1-3 /proc/loadavg)"
