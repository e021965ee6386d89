# Sourced by ./run (tools/launch.sh) and ./test. Qt wants a private runtime folder
# ($XDG_RUNTIME_DIR) and warns on every start without one; a session that has none (a
# container, ssh, a CI job) gets one of its own for this run, removed at the end.
lark_runtime_dir=""
ensure_runtime_dir() {
    [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && return 0
    lark_runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/larkspan-runtime-XXXXXX")
    export XDG_RUNTIME_DIR="$lark_runtime_dir"
}
remove_runtime_dir() {
    [ -n "$lark_runtime_dir" ] && rm -rf "$lark_runtime_dir"
    lark_runtime_dir=""
}
