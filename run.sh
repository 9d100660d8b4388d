#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds a Release build and starts the player.
# Usage: ./run.sh [FILE...]
set -euo pipefail
export CCACHE_NOHASHDIR=1
cd "$(dirname "$0")"
# Paths inside the checkout reach ccache relative, so another clone reuses the same cache.
export CCACHE_BASEDIR="$PWD"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_TESTS=OFF -DVM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target vellomarch
exec build/release/vellomarch "$@"
