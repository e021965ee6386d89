#!/usr/bin/env bash
# What a frame costs Qt and the X server's socket on this machine with nothing of the app's
# (tools/qt_frame_floor.cpp): the floor under tools/window_cpu.py's figure for page 0, where
# a blink repaints a few small figures 14 to 20 times a second.
#   bench/qt_floor.sh [FRAMES_PER_SECOND] [SECONDS]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
fps="${1:-15}"
seconds="${2:-20}"
dir="$(mktemp -d)"
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$dir"' EXIT
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -Wall -Wextra -fPIC -o "$dir/qt_frame_floor" "$repo/tools/qt_frame_floor.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets)
display=":$((RANDOM % 500 + 300))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
mkdir -m 700 "$dir/runtime"
# As the app's window runs: frames through the socket (runtime/qt/window.cpp).
for mode in timer widget window; do
  DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_XCB_NO_MITSHM=1 XDG_RUNTIME_DIR="$dir/runtime" \
    "$dir/qt_frame_floor" "$mode" "$fps" "$seconds"
done
DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_XCB_NO_MITSHM=1 XDG_RUNTIME_DIR="$dir/runtime" \
  "$dir/qt_frame_floor" window "$fps" "$seconds" 1
