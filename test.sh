#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of the code shared with the audio thread
# (suites named *Threads*) under ThreadSanitizer, and every fuzzer (built with clang) over
# its seed corpus and a minute more. Starts its own Xvfb.
# Usage: ./test.sh [STAGE...] with stages asan, tsan and fuzz (all of them by default).
set -euo pipefail
export CCACHE_NOHASHDIR=1
cd "$(dirname "$0")"
# Paths inside the checkout reach ccache relative, so another clone reuses the same cache.
export CCACHE_BASEDIR="$PWD"
scripts/install-deps.sh --test

jobs=$(nproc)
root=$(pwd)
stages=" ${*:-asan tsan fuzz} "
for s in $stages; do
  case $s in asan|tsan|fuzz) ;; *) echo "unknown stage: $s (asan, tsan, fuzz)" >&2; exit 2 ;; esac
done
want() { [[ "$stages" == *" $1 "* ]]; }

configure_and_build() {  # dir sanitizers [extra cmake arguments]
  local dir=$1 sanitizers=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_SANITIZE="$sanitizers" \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

if want asan; then
  configure_and_build build/asan "address,undefined"
  # The program as it ships (optimised, hardened, no sanitizer): the Package tests make and
  # check the Debian package from it.
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_TESTS=OFF \
        -DVM_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build/release -j "$jobs"
  export VM_PACKAGE_BUILD_DIR="$root/build/release"
fi
# Only the tests run under ThreadSanitizer, and only the files holding them: no benchmarks there.
if want tsan; then configure_and_build build/tsan "thread" -DVM_BUILD_BENCHMARKS=OFF -DVM_THREADS_TESTS_ONLY=ON; fi
# The fuzzers need clang; only they (and their seed corpora) are built there.
if want fuzz; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_BUILD_FUZZERS=ON \
        -DVM_BUILD_TESTS=OFF -DVM_BUILD_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" >/dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzzers
fi

# libjack keeps its metadata database for each user in /dev/shm, under locks that a process
# killed inside it never lets go; every later opening of a sound output (PortAudio's JACK host
# opens it) then waits for ever. With no JACK server running the database holds nothing, so a
# copy left by an earlier run is cleared.
if ! pgrep -x 'jackd|jackdbus' >/dev/null; then rm -rf "/dev/shm/jack_db-$(id -u)"; fi

source scripts/xvfb.sh
if want asan || want tsan; then
  start_xvfb
  trap stop_xvfb EXIT
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

# ThreadSanitizer needs a predictable address space on kernels with wide mmap randomisation.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi

# Whether the ThreadSanitizer build starts here and finds its tests; if not, says why.
tsan_can_run() {
  local out
  if ! out=$(cd build/tsan && "${norandom[@]}" tests/vellomarch_tests --gtest_filter='*Threads*' --gtest_list_tests 2>&1) \
     || ! grep -q '^  ' <<<"$out"; then
    echo "ThreadSanitizer stage cannot run: the TSan test binary does not start or lists no Threads tests." >&2
    if [[ ${#norandom[@]} -eq 0 ]]; then
      echo "('setarch -R' is not available here; TSan may need it on this kernel: install util-linux, or lower vm.mmap_rnd_bits)" >&2
    fi
    head -n 20 <<<"$out" >&2
    return 1
  fi
}

# Run alone, after the rest: the PulseAudio test plays at the pace of real time, and the
# on-screen cover tests take screenshots of the shared display, where another test's window
# could cover theirs; the keyboard tests lose the display's focus to any window that opens.
alone='ThroughPulseAudio|OnScreen|MainWindowKeys'

# A filter that matches nothing is an error, not a pass.
status=0
if want asan; then
  (cd build/asan && ctest -j "$jobs" --no-tests=error --output-on-failure --timeout 600 -E "$alone") || status=1
  (cd build/asan && ctest --no-tests=error --output-on-failure --timeout 600 -R "$alone") || status=1
fi
if want tsan; then
  if tsan_can_run; then
    (cd build/tsan && "${norandom[@]}" ctest -j "$jobs" --no-tests=error --output-on-failure --timeout 600 -R 'Threads') \
      || status=1
  else
    status=1
  fi
fi
if want fuzz; then
  scripts/fuzz.sh build/fuzz 60 || status=1
fi
exit $status
