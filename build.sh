#!/usr/bin/env bash
# ./build.sh        install the Debian packages we build with, then build the Release bundle
# ./build.sh test   the above, then run every test: normal build, ASan+UBSan build, the
#                   threading tests under TSan, and each libFuzzer target for a short time
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libfftw3-dev
  libhwy-dev
  libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  juce-modules-source-data
  libcairo2-dev libx11-dev libfreetype-dev libfontconfig-dev libstb-dev fonts-roboto-unhinted
  fonts-dejavu-core fonts-noto-color-emoji
  zenity xdg-utils
  xvfb x11-xkb-utils xdotool imagemagick
)

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-15}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {
  echo "== normal build"
  (cd build && ctest -j "$JOBS" --output-on-failure)
  PASSED=$(cd build && ctest -N | sed -n 's/^Total Tests: //p')

  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARIS_SANITIZE=address
  # The suppressions name only caches that fontconfig and Cairo keep for the process.
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest -j "$JOBS" --output-on-failure)

  echo "== ThreadSanitizer (tests that hammer the thread hand-over)"
  configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARIS_SANITIZE=thread
  TSAN_OPTIONS=halt_on_error=1 ./build-tsan/velkaris_tests --gtest_filter='*Threads*'
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -R 'EditorX11Threads' --output-on-failure)

  echo "== libFuzzer targets (${FUZZ_SECONDS} s each)"
  CC=clang CXX=clang++ configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARIS_FUZZ=ON
  local f
  for f in build-fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    echo "-- $f"
    mkdir -p "build-fuzz/corpus/$(basename "$f")"
    if ! "$f" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 \
        "build-fuzz/corpus/$(basename "$f")" >build-fuzz/last.log 2>&1; then
      tail -n 60 build-fuzz/last.log; echo "fuzzer $f failed"; exit 1
    fi
    tail -n 1 build-fuzz/last.log
  done
  echo "tests: $PASSED passed, 0 failed"
}

install_packages
configure_and_build build -DCMAKE_BUILD_TYPE=Release
case "${1:-}" in
  "") echo "bundle: build/Velkaris.vst3" ;;
  test) run_tests ;;
  *) echo "usage: ./build.sh [test]" >&2; exit 2 ;;
esac
