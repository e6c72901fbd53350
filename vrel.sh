#!/usr/bin/env bash
# ./vrel.sh [arguments...]  installs what is missing, builds the program and starts it.
# ./vrel.sh test            installs what is missing, builds with the sanitizers, runs every test.
# ./vrel.sh bench           builds the benchmarks (release) and runs them.
# ./vrel.sh fuzz [SECONDS [TARGET...]]
#                           builds the fuzz targets with clang and libFuzzer and runs them (all,
#                           or the ones named) side by side for SECONDS each (default 600);
#                           logs, corpora and findings under build/fuzz/run/.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

# Debian packages: what building and running needs, and what the tests add.
RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libjpeg62-turbo-dev libtiff-dev libcups2-dev libharfbuzz-dev libfontconfig-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-symbola
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
  poppler-utils cups-daemon cups-client printer-driver-cups-pdf
  xvfb xauth xdotool openbox
  dbus-daemon ibus ibus-anthy
  shared-mime-info desktop-file-utils
)
FUZZ_PACKAGES=(clang libclang-rt-dev)
FUZZ_TARGETS=(design picture gif dib metafile draw paste ole text)
# Targets whose inputs need more room than libFuzzer gives by default: a compound file of a
# few hundred directory entries.
declare -A FUZZ_MAX_LEN=([ole]=65536)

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
    # Line tables only (-g1): the sanitizers' reports keep their files and lines, and the
    # build stays lean.
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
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
  fuzz)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    seconds="${2:-600}"
    targets=("${@:3}")
    [ ${#targets[@]} -gt 0 ] || targets=("${FUZZ_TARGETS[@]}")
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVREL_FUZZ=ON
    cmake --build build/fuzz -j "$jobs"
    out=build/fuzz/run
    mkdir -p "$out/logs" "$out/bin"
    build/fuzz/fuzz/make_seeds "$out/seeds"
    # The run uses copies, so that rebuilding while it runs changes nothing under it.
    for t in "${targets[@]}"; do
      rm -f "$out/bin/fuzz_$t" && cp build/fuzz/fuzz/fuzz_$t "$out/bin/"
      mkdir -p tests/data/fuzz/$t
    done
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # One process per target; a fault is saved under findings/<target>/ and the run goes on.
    # New inputs go to corpus/<target>/, which a later run starts from.
    for t in "${targets[@]}"; do
      mkdir -p "$out/corpus/$t" "$out/findings/$t"
      options=()
      [ -z "${FUZZ_MAX_LEN[$t]:-}" ] || options+=(-max_len="${FUZZ_MAX_LEN[$t]}")
      "$out/bin/fuzz_$t" "$out/corpus/$t" "$out/seeds/$t" tests/data/fuzz/$t "${options[@]}" \
        -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$out/findings/$t/" -print_final_stats=1 \
        >"$out/logs/$t.log" 2>&1 &
    done
    wait
    for t in "${targets[@]}"; do
      echo "$t: $(grep -E '^#[0-9]+' "$out/logs/$t.log" | tail -n 1)"
      echo "  findings: $(find "$out/findings/$t" -type f | wc -l)"
    done
    ;;
  *)
    install_missing "${RUN_PACKAGES[@]}"
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release -j "$jobs"
    exec build/release/src/app/vrel "$@"
    ;;
esac
