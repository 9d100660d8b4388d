#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of the code shared with the audio thread
# (suites named *Threads*) under ThreadSanitizer. Starts its own Xvfb.
set -euo pipefail
export CCACHE_NOHASHDIR=1
cd "$(dirname "$0")"
scripts/install-deps.sh --test

jobs=$(nproc)
root=$(pwd)

configure_and_build() {  # dir sanitizers
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_SANITIZE="$2" \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" >/dev/null
  cmake --build "$1" -j "$jobs"
}

configure_and_build build/asan "address,undefined"
configure_and_build build/tsan "thread"

source scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

status=0
(cd build/asan && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
(cd build/tsan && ctest -j "$jobs" --output-on-failure --timeout 600 -R 'Threads') || status=1
exit $status
