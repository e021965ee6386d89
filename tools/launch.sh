#!/usr/bin/env bash
# Starts the app from a build folder: tools/launch.sh BUILD_DIR [app arguments...]
# When build/bin/larkspan-server exists and no --backend is given, a local server on loopback
# starts first and stops when the app exits. Without a display (no $DISPLAY or $WAYLAND_DISPLAY) the window opens
# under xvfb-run. The simulator (--sim) needs no display at all.
set -euo pipefail
build=$(cd "$1" && pwd); shift
root=$(cd "$(dirname "$0")/.." && pwd)
app="$build/bin/larkspan"
[ -x "$app" ] || { echo "launch: $app is missing; build first (tools/build.sh $build)" >&2; exit 1; }

server_pid=""
backend_args=()

# A local larkspan-server on 127.0.0.1 for the app to talk to, unless the app is given its own
# --backend. Its keys and app name are read from the app's deployment settings, so the two
# always agree; the rest comes from server/larkspan-server.conf.example. The port is 8787
# ($LARKSPAN_SERVER_PORT) or the next free one. The data folder ($LARKSPAN_SERVER_DATA,
# default BUILD_DIR/server-data) persists; seeding fills in sample live data, a Xur record and
# location, their pictures on the image host and the shipped event database wherever they are
# missing or stale. The server's output goes to server.log in that folder.
port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
    local p=$1
    while port_in_use "$p" || [ "$p" = "${2:-}" ]; do
        p=$((p + 1))
        [ "$p" -le 65535 ] || { echo "launch: no free port on 127.0.0.1" >&2; return 1; }
    done
    echo "$p"
}

arg_value() {
    local name=$1; shift
    while [ $# -gt 0 ]; do
        case "$1" in
            "$name") [ $# -ge 2 ] && { echo "$2"; return 0; } ;;
            "$name"=*) echo "${1#*=}"; return 0 ;;
        esac
        shift
    done
    return 1
}

start_server() {
    local bin="$build/bin/larkspan-server"
    [ -x "$bin" ] || return 0
    arg_value --backend "$@" >/dev/null && return 0
    local a
    for a in "$@"; do
        case "$a" in --help|-h) return 0 ;; esac
    done
    local tool
    for tool in jq curl; do
        command -v "$tool" >/dev/null || { echo "launch: $tool is missing (tools/deps.sh)" >&2; return 1; }
    done

    local resources deployment
    resources=$(arg_value --resources "$@") || resources="$build/resources"
    deployment="$resources/config/deployment.json"
    [ -f "$deployment" ] || deployment="$root/resources/config/deployment.json"

    local data="${LARKSPAN_SERVER_DATA:-$build/server-data}"
    mkdir -p "$data"
    data=$(cd "$data" && pwd)
    local port admin_port
    port=$(free_port "${LARKSPAN_SERVER_PORT:-8787}")
    admin_port=$(free_port $((port + 1)) "$port")
    local address="http://127.0.0.1:$port"

    # The application id the app sends is its backend address, so the server expects this one.
    local conf="$data/larkspan-server.conf"
    (umask 077 && jq --slurpfile d "$deployment" --arg address "$address" \
        --argjson port "$port" --argjson admin "$admin_port" --arg data "$data" \
        '. + {listenPort: $port, adminPort: $admin, appId: $address, dataFolder: $data,
              apiKey: $d[0].backend.apiKey, appName: $d[0].backend.appName,
              pushKey: $d[0].push.serverKey}' \
        "$root/server/larkspan-server.conf.example" >"$conf") ||
        { echo "launch: cannot write $conf from $deployment" >&2; return 1; }

    local log="$data/server.log"
    # The seed's pictures for the image host, rasterised by the build.
    local images=()
    [ -d "$build/server-images" ] && images=(--seed-images "$build/server-images")
    "$bin" --config "$conf" --verbose --seed "$root/server/seed" \
        --seed-eventdb "$root/resources/eventdb.txt" "${images[@]}" \
        >>"$log" 2>&1 &
    server_pid=$!

    local tries=0
    until curl -fsS -o /dev/null --max-time 1 "$address/files/eventdb.txt" 2>/dev/null; do
        if ! kill -0 "$server_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
            echo "launch: larkspan-server did not come up on $address; the end of $log:" >&2
            tail -n 20 "$log" >&2
            stop_server
            return 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    echo "launch: larkspan-server on $address (admin 127.0.0.1:$admin_port, data $data)" >&2
    backend_args=(--backend "$address")
}

stop_server() {
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

wants_display() {
    local a
    for a in "$@"; do
        [ "$a" = "--sim" ] && return 1
        case "$a" in --sim=*|--help|-h) return 1 ;; esac
    done
    return 0
}

. "$root/tools/runtime_dir.sh"
ensure_runtime_dir
trap 'stop_server; remove_runtime_dir' EXIT
trap 'exit 130' INT TERM
start_server "$@" || echo "launch: the app runs without a local backend" >&2

cmd=("$app" "${backend_args[@]}" "$@")
if wants_display "$@" && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if ! command -v xvfb-run >/dev/null; then
        echo "launch: no display and no xvfb-run; install xvfb or run with --sim SCRIPT" >&2
        exit 1
    fi
    cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" "${cmd[@]}")
fi
rc=0
"${cmd[@]}" || rc=$?
exit "$rc"
