#!/usr/bin/env bash
# Configures and builds one build folder: tools/build.sh DIR [cmake options...]
# LARK_BUILD_TARGETS (names separated by spaces) builds those targets alone; unset, all.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
fi
targets=()
for t in ${LARK_BUILD_TARGETS:-}; do
  targets+=(--target "$t")
done
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
