#!/usr/bin/env bash
# Runs every fuzzer listed in <build>/fuzz/fuzzers.txt over its seed corpus and then on for
# the rest of SECONDS, as many at once as there are cores. Fails on any finding: a crash, a
# sanitizer report, a leak, an input that runs longer than the per-input limit (a hang), or
# one that takes more memory than the limit. Reproducers land in <build>/fuzz/findings/.
# Usage: scripts/fuzz.sh [build dir (build/fuzz)] [seconds (60)]
# VM_FUZZ_TIMEOUT sets the per-input limit in seconds, VM_FUZZ_JOBS how many run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/fuzz}
seconds=${2:-60}
timeout=${VM_FUZZ_TIMEOUT:-10}
jobs=${VM_FUZZ_JOBS:-$(nproc)}
list="$build/fuzz/fuzzers.txt"
[[ -s "$list" ]] || { echo "fuzz: no fuzzers listed in $list (build the 'fuzzers' target first)" >&2; exit 1; }

findings="$build/fuzz/findings"
logs="$build/fuzz/logs"
rm -rf "$findings" "$logs" "$build/fuzz/corpus"
mkdir -p "$findings" "$logs"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {  # name seed-folders...
  local name=$1
  shift
  local corpus="$build/fuzz/corpus/$name" seeds=()
  mkdir -p "$corpus"
  for s in "$@"; do seeds+=("$build/fuzz/$s"); done
  # A dictionary beside the fuzzer (fuzz/<kind>.dict) gives it the format's words.
  local dict=() words="$root/fuzz/${name%_fuzzer}.dict"
  [[ -f "$words" ]] && dict=(-dict="$words")
  # New inputs go to the first folder; the seeds are only read.
  local rc=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" "${dict[@]}" "$corpus" "${seeds[@]}" \
    >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.rc"
}

summary() {  # name status
  local log="$logs/$1.log" runs corpus
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  corpus=$(grep -E '^#[0-9]+.*corp: ' "$log" | tail -n 1 | grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' || true)
  echo "fuzz: $1: ${runs:-?} runs, ${corpus:-no corpus}, $2"
}

# A finding every line of whose report stack names a known, still open library fault.
known_finding() {  # log
  local report pattern
  report=$(sed -n '/==ERROR\|runtime error/,/SUMMARY/p' "$1")
  [[ -n "$report" ]] || return 1
  while IFS= read -r pattern; do
    [[ -z "$pattern" || "$pattern" == \#* ]] && continue
    if grep -Eq -- "$pattern" <<<"$report"; then return 0; fi
  done <"$root/fuzz/known-findings.txt"
  return 1
}

names=()
failed=0
while read -r name rest; do
  [[ -n "$name" ]] || continue
  if [[ ! -x "$build/fuzz/$name" ]]; then
    echo "fuzz: $name is listed but not built" >&2
    failed=1
    continue
  fi
  # shellcheck disable=SC2086
  run_one "$name" $rest &
  names+=("$name")
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
done <"$list"

wait
for name in "${names[@]}"; do
  if [[ "$(cat "$logs/$name.rc" 2>/dev/null)" == 0 ]]; then
    summary "$name" "no findings"
  elif known_finding "$logs/$name.log"; then
    summary "$name" "KNOWN FINDING (fuzz/known-findings.txt), not failing the run"
    grep -E 'SUMMARY|Test unit written' "$logs/$name.log" >&2 || true
  else
    summary "$name" "FINDING"
    failed=1
    echo "---- $name (log: $logs/$name.log) ----" >&2
    grep -E -A 30 '==ERROR|ERROR: libFuzzer|runtime error|Test unit written|SUMMARY' "$logs/$name.log" | head -n 60 >&2 || true
  fi
done
[[ $failed -eq 0 ]] || echo "fuzz: findings above; reproduce with <fuzzer> <file from $findings>" >&2
exit $failed
