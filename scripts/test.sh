#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once in a
# normal build with g++ and once under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang; last it makes the README's Release
# build of the programs. Any failure, sanitizer report or compiler warning
# fails the run. CMAKE_BUILD_PARALLEL_LEVEL, when set,
# limits the build's jobs and the tests run at once (default: the cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
export NAVIMBRA_WERROR=ON
parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

run_suite() {
  local dir=$1
  echo "== tests in $dir"
  (cd "$top/$dir" && ctest --output-on-failure -j "$parallel" --timeout 600)
}

# Every test program once more as a whole, all its tests in one process:
# what one test leaves behind must not break the next.
run_whole() {
  local dir=$1 logs failed=0
  echo "== test programs run whole in $dir"
  logs=$(mktemp -d)
  for program in "$top/$dir/bin/"*_tests; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    name=$(basename "$program")
    (
      rc=0
      cd "$top/$dir" && NAVIMBRA_BIN="$top/$dir/bin" "$program" >"$logs/$name.log" 2>&1 || rc=$?
      echo "$rc" >"$logs/$name.rc"
    ) &
  done
  wait
  for rc in "$logs"/*.rc; do
    name=$(basename "$rc" .rc)
    if [ "$(cat "$rc")" != 0 ]; then
      echo "$name failed when run whole:"
      tail -n 30 "$logs/$name.log"
      failed=1
    fi
  done
  rm -rf "$logs"
  return $failed
}

bash "$top/scripts/build.sh" build
run_suite build
run_whole build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
bash "$top/scripts/build.sh" build-asan sanitize
run_suite build-asan

# The README's Release build of the programs and components, as a packager
# makes it: g++ at -O3 warns where the other two builds do not.
echo "== Release build of the programs in build-release"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$top/build-release" -j "$parallel"
