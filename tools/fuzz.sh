#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/targets) in build-fuzz/ with clang, libFuzzer, ASan and UBSan,
# and runs each for SECONDS (default 60): tools/fuzz.sh [SECONDS] [TARGET...]
#   LARK_FUZZ_PARALLEL  targets run at once (default 1, at most 4)
#   LARK_FUZZ_DIR       the build folder (default build-fuzz beside this script's repo)
# Each target starts from its seeds (fuzz/corpus/NAME) and kept crashes (fuzz/regressions/NAME)
# and grows its own corpus in the build folder, so a second run goes on where the first ended.
# A crash leaves its input in DIR/crashes/NAME/; once fixed, the input goes to
# fuzz/regressions/NAME/ so that the test suite replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
dir=${LARK_FUZZ_DIR:-$root/build-fuzz}
parallel=${LARK_FUZZ_PARALLEL:-1}
[ "$parallel" -gt 4 ] && parallel=4

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang libclang-rt-dev)"; exit 2; }
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DLARK_FUZZ=ON -DLARK_TESTS=OFF \
    -DLARK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# One compiler per 1.5 GiB of available memory, at most five: sanitizer builds are heavy.
avail_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
jobs=$(( ${avail_kib:-0} / 1572864 ))
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt 5 ] && jobs=5
cmake --build "$dir" --parallel "$jobs" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

dict_of() {
  case $1 in
    httphead) echo http ;;
    query) echo query ;;
    sse) echo sse ;;
    script) echo script ;;
    filecache) echo "" ;;
    *) echo json ;;
  esac
}

run_one() {
  local name=$1
  local bin=$dir/bin/fuzz_$name
  [ -x "$bin" ] || { echo "$name: no program $bin"; return 1; }
  mkdir -p "$dir/corpus/$name" "$dir/crashes/$name" "$dir/logs"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/crashes/$name/")
  # A fixed seed makes a short run try the same inputs each time (./test's smoke pass); unset,
  # each run explores afresh.
  [ -n "${LARK_FUZZ_SEED:-}" ] && args+=(-seed="$LARK_FUZZ_SEED")
  local dict
  dict=$(dict_of "$name")
  [ -n "$dict" ] && args+=(-dict="$root/fuzz/dict/$dict.dict")
  local inputs=("$dir/corpus/$name")
  for d in "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$d" ] && inputs+=("$d")
  done
  local log=$dir/logs/$name.log
  local rc=0
  ( cd "$dir/crashes/$name" && nice -n 10 "$bin" "${args[@]}" "${inputs[@]}" ) >"$log" 2>&1 || rc=$?
  # libFuzzer's last status line: "#N DONE cov: C ft: F corp: ... exec/s: E ..."
  local done_line runs
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  if [ "$rc" -ne 0 ]; then
    echo "$name: FAILED (exit $rc) after ${runs:-?} runs; log $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz target:|.*runtime error)' "$log" | head -n 5 || true
    ls "$dir/crashes/$name" 2>/dev/null | sed "s|^|  input: $dir/crashes/$name/|" | head -n 3
    return 1
  fi
  echo "$name: ok, ${runs:-?} runs in ${seconds}s, $(echo "$done_line" | grep -oE 'cov: [0-9]+ ft: [0-9]+') exec/s: $(echo "$done_line" | grep -oE 'exec/s: [0-9]+' | awk '{print $2}')"
}

# The app's targets write their files on every input: on a memory file system the disk's sync
# does not set their pace.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export -f run_one dict_of
export dir root seconds
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
