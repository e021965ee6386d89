#!/usr/bin/env bash
# Starts the app from a build folder: tools/launch.sh BUILD_DIR [app arguments...]
# When build/bin/larkspan-server exists, a local server on loopback starts first and stops
# when the app exits. Without a display (no $DISPLAY or $WAYLAND_DISPLAY) the window opens
# under xvfb-run. The simulator (--sim) needs no display at all.
set -euo pipefail
build=$(cd "$1" && pwd); shift
root=$(cd "$(dirname "$0")/.." && pwd)
app="$build/bin/larkspan"
[ -x "$app" ] || { echo "launch: $app is missing; build first (tools/build.sh $build)" >&2; exit 1; }

server_pid=""
backend_args=()

# [server] Starts a local larkspan-server on 127.0.0.1 with the shipped default settings and
# sets backend_args so that the app talks to it. The server's own part of the project fills
# in how it is started; until its binary exists this does nothing.
start_server() {
    local bin="$build/bin/larkspan-server"
    [ -x "$bin" ] || return 0
    return 0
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

trap stop_server EXIT
trap 'exit 130' INT TERM
start_server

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
