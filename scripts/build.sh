#!/usr/bin/env bash
# Configures and builds the project into the folder given (default "build");
# a second argument "sanitize" builds with AddressSanitizer and
# UndefinedBehaviorSanitizer ("plain", or none, without). Further arguments
# name the targets to build (default: all). The plain build is compiled
# with g++ ($CC and $CXX choose others), the sanitizer build with clang, so
# scripts/test.sh builds everything with both compilers.
# NAVIMBRA_WERROR=ON in the environment makes a compiler warning fail the
# build (scripts/test.sh sets it). The build runs as many jobs at once as
# the machine has cores, or CMAKE_BUILD_PARALLEL_LEVEL (CMake's own setting)
# when it is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
san=OFF
cc=${CC:-gcc}
cxx=${CXX:-g++}
if [ "${2:-}" = sanitize ]; then
  san=ON
  cc=clang
  cxx=clang++
fi
targets=("${@:3}")
cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DSANITIZE=$san -DWARNINGS_AS_ERRORS="${NAVIMBRA_WERROR:-OFF}" >/dev/null
cmake --build "$top/$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" ${targets[@]+--target "${targets[@]}"}
