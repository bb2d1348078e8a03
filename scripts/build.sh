#!/usr/bin/env bash
# Configures and builds the project into the folder given (default "build");
# a second argument "sanitize" builds with AddressSanitizer and
# UndefinedBehaviorSanitizer ("plain", or none, without). Further arguments
# name the targets to build (default: all). NAVIMBRA_WERROR=ON in the
# environment makes a compiler warning fail the build (scripts/test.sh sets
# it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
san=OFF
[ "${2:-}" = sanitize ] && san=ON
targets=("${@:3}")
cmake -S "$top" -B "$top/$dir" -G Ninja -DSANITIZE=$san -DWARNINGS_AS_ERRORS="${NAVIMBRA_WERROR:-OFF}" >/dev/null
cmake --build "$top/$dir" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
