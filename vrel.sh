#!/usr/bin/env bash
# ./vrel.sh [arguments...]  installs what is missing, builds the program and starts it.
# ./vrel.sh test            installs what is missing, builds with the sanitizers, runs every test.
# ./vrel.sh bench           builds the benchmarks (release) and runs them.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

# Debian packages: what building and running needs, and what the tests add.
RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libjpeg62-turbo-dev libtiff-dev libcups2-dev libharfbuzz-dev libfontconfig-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
  poppler-utils cups-daemon cups-client printer-driver-cups-pdf
  xvfb xauth xdotool
)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  test)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
          -DVREL_SANITIZE=ON -DVREL_TESTS=ON -DVREL_BENCH=ON
    cmake --build build/test -j "$jobs"
    # The private print server the printing tests use, stopped again on exit.
    if [ -x tests/print-server.sh ]; then
      eval "$(tests/print-server.sh start build/test/cups)"
      trap 'tests/print-server.sh stop build/test/cups' EXIT
    fi
    ctest --test-dir build/test --output-on-failure -j "$jobs"
    ;;
  bench)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVREL_BENCH=ON
    cmake --build build/bench -j "$jobs"
    # Every benchmark program runs, even after one fails; the folder also holds CMake's
    # *_autogen folders, which are no programs.
    status=0
    for b in build/bench/bench/bench_*; do
      [ -f "$b" ] && [ -x "$b" ] || continue
      QT_QPA_PLATFORM=offscreen "$b" || status=1
    done
    exit $status
    ;;
  *)
    install_missing "${RUN_PACKAGES[@]}"
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release -j "$jobs"
    exec build/release/src/app/vrel "$@"
    ;;
esac
