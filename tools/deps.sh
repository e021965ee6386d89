#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the app and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev qt6-webengine-dev qt6-multimedia-dev libgl-dev
  libqt6svg6 qt6-qpa-plugins
  nlohmann-json3-dev libboost-dev libsqlite3-dev sqlite3 libssl-dev openssl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-lato xvfb xauth dbus
  libxkbcommon-dev libxcb1-dev libxcb-render0-dev
  jq curl
  # The fuzz targets (tools/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes.
  clang libclang-rt-dev
  # The PostgreSQL store and the cluster on loopback (tools/cluster.sh): the client library,
  # the server programs the tests start a throwaway cluster with, the load balancer and wrk.
  libpq-dev postgresql haproxy wrk
  # The calendar files are read back by a real iCalendar parser in the integration tests.
  python3-icalendar
  # The packaging tests: build the .deb files and check them, the unit and the launcher entry.
  dpkg-dev xz-utils lintian desktop-file-utils appstream systemd man-db x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
