#!/usr/bin/env bash
# Runs a window test program on the display there is, or under a virtual one. Exit code 77
# tells ctest the tests were skipped, with the reason on stderr.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
if ! command -v xvfb-run > /dev/null; then
  echo "SKIPPED: no display and xvfb-run is not installed (tools/deps.sh installs xvfb)" >&2
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
