#!/usr/bin/env bash
# Configures and builds one build folder: tools/build.sh DIR [cmake options...]
# LARK_BUILD_TARGETS (names separated by spaces) builds those targets alone; unset, all.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
fi
# A sanitizer build's compiler takes over a gigabyte per file: one job per 1.5 GiB of available
# memory keeps a machine with many cores and little memory from killing compilers half-way.
jobs=$(nproc)
avail_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
by_mem=$(( ${avail_kib:-0} / 1572864 ))
[ "$by_mem" -ge 1 ] && [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
targets=()
for t in ${LARK_BUILD_TARGETS:-}; do
  targets+=(--target "$t")
done
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
