#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Any failure or sanitizer report fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

run_suite() {
  local dir=$1
  echo "== tests in $dir"
  (cd "$top/$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

bash "$top/scripts/build.sh" build
run_suite build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
bash "$top/scripts/build.sh" build-asan sanitize
run_suite build-asan
