#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for a longer time (default
# 600 seconds each; first argument to change it), seeded from the folders the
# short runs use, and prints libFuzzer's final figures of each. Builds the
# sanitizer build first. Any crash, leak or sanitizer report fails the run.
#   bash scripts/fuzz.sh [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" build-asan sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$top/build-asan"
# Each fuzz test's command line names its program, scratch corpus and seeds;
# run the same with the longer time.
ctest -L fuzz -N -V | sed -n 's/^[0-9]*: Test command: //p' |
while read -r line; do
  cmd=$(printf '%s' "$line" | sed "s/-max_total_time=[0-9]*/-max_total_time=$seconds/")
  echo "== $cmd"
  status=0
  eval "$cmd" >fuzz.log 2>&1 || status=$?
  grep -E '^(stat::|Done|==[0-9]+==ERROR|SUMMARY)' fuzz.log || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 fuzz.log
    exit "$status"
  fi
done
