#!/usr/bin/env bash
# Configures and builds the project:
#   scripts/build.sh [<folder> [plain|sanitize] [<target>...]]
# into the folder given (default "build"). The mode "sanitize" builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, "plain" (the default)
# without; a second word that is no mode is the first target. The targets
# named are built, or everything. The plain build is compiled with g++ ($CC
# and $CXX choose others), the sanitizer build with clang, so
# scripts/test.sh builds everything with both compilers. A folder that holds
# anything but a build ends the script before anything is written there, a
# word that is neither a mode nor a target once the folder is configured,
# before anything is built.
# NAVIMBRA_WERROR=ON in the environment makes a compiler warning fail the
# build (scripts/test.sh sets it). The build runs as many jobs at once as
# the machine has cores, or CMAKE_BUILD_PARALLEL_LEVEL (CMake's own setting)
# when it is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift $(($# > 0 ? 1 : 0))
mode=plain
if [ $# -gt 0 ] && { [ "$1" = plain ] || [ "$1" = sanitize ]; }; then
  mode=$1
  shift
fi
targets=("$@")

# The build folder is new, empty or a build already: "tilewright" (a
# target taken for the folder) would write the build into the sources.
if [ -e "$top/$dir" ] && [ ! -f "$top/$dir/CMakeCache.txt" ] && [ -n "$(ls -A "$top/$dir" 2>&1)" ]; then
  echo "scripts/build.sh: $top/$dir holds something other than a build" >&2
  exit 2
fi

san=OFF
cc=${CC:-gcc}
cxx=${CXX:-g++}
if [ "$mode" = sanitize ]; then
  san=ON
  cc=clang
  cxx=clang++
fi
cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DSANITIZE=$san -DWARNINGS_AS_ERRORS="${NAVIMBRA_WERROR:-OFF}" >/dev/null

# Every word must name a target of the build, so that a misspelt mode
# ("sanitise") is refused instead of building something else.
unknown=()
for target in "${targets[@]+"${targets[@]}"}"; do
  ninja -C "$top/$dir" -t query "$target" >/dev/null 2>&1 || unknown+=("$target")
done
if [ ${#unknown[@]} -gt 0 ]; then
  echo "scripts/build.sh: neither a mode (plain, sanitize) nor a target: ${unknown[*]}" >&2
  exit 2
fi
cmake --build "$top/$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" ${targets[@]+--target "${targets[@]}"}
