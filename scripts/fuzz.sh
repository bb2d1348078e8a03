#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for a longer time, seeded
# from the folders the short runs use, and prints each target's figures:
# runs, runs per second, coverage, new inputs and peak memory. Builds the
# sanitizer build first. Any crash, leak or sanitizer report fails the run.
#   bash scripts/fuzz.sh [seconds per target, default 600] [targets at once, default 1]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
parallel=${2:-1}
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" build-asan sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$top/build-asan"
logs="$top/build-asan/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Each fuzz test's command line names its program, scratch corpus and seeds;
# the same is run with the longer time.
mapfile -t commands < <(ctest -L fuzz -N -V | sed -n 's/^[0-9]*: Test command: //p')
run_one() {
  local cmd=$1 name
  name=$(printf '%s' "$cmd" | grep -o "bin/[A-Za-z0-9_]*_fuzz" | head -n 1 | sed 's|bin/||')
  cmd=$(printf '%s' "$cmd" | sed "s/-max_total_time=[0-9]*/-max_total_time=$seconds/")
  local status=0
  eval "$cmd" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.rc"
}
for cmd in "${commands[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$cmd" &
done
wait
failed=0
printf '%-36s %12s %10s %8s %8s %10s\n' target runs runs/s cov new_units peak_MB
for rc in "$logs"/*.rc; do
  name=$(basename "$rc" .rc)
  log="$logs/$name.log"
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
  printf '%-36s %12s %10s %8s %8s %10s\n' "$name" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${cov:-?}" "$(stat new_units_added)" "$(stat peak_rss_mb)"
  if [ "$(cat "$rc")" != 0 ]; then
    failed=1
    echo "== $name failed (exit $(cat "$rc")):"
    tail -n 40 "$log"
  fi
done
exit "$failed"
