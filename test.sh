#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of the code shared with the audio thread
# (suites named *Threads*) under ThreadSanitizer. Starts its own Xvfb.
set -euo pipefail
export CCACHE_NOHASHDIR=1
cd "$(dirname "$0")"
# Paths inside the checkout reach ccache relative, so another clone reuses the same cache.
export CCACHE_BASEDIR="$PWD"
scripts/install-deps.sh --test

jobs=$(nproc)
root=$(pwd)

configure_and_build() {  # dir sanitizers [extra cmake arguments]
  local dir=$1 sanitizers=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_SANITIZE="$sanitizers" \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

configure_and_build build/asan "address,undefined"
# Only the tests run under ThreadSanitizer: no benchmarks there.
configure_and_build build/tsan "thread" -DVM_BUILD_BENCHMARKS=OFF

source scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

# ThreadSanitizer needs a predictable address space on kernels with wide mmap randomisation.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi

# Run alone, after the rest: the PulseAudio test plays at the pace of real time, and the
# on-screen cover tests take screenshots of the shared display, where another test's window
# could cover theirs.
alone='ThroughPulseAudio|OnScreen'

status=0
(cd build/asan && ctest -j "$jobs" --output-on-failure --timeout 600 -E "$alone") || status=1
(cd build/asan && ctest --output-on-failure --timeout 600 -R "$alone") || status=1
(cd build/tsan && "${norandom[@]}" ctest -j "$jobs" --output-on-failure --timeout 600 -R 'Threads') || status=1
exit $status
