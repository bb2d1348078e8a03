#!/usr/bin/env bash
# Configures and builds the project into the folder given (default "build");
# a second argument "sanitize" builds with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
san=OFF
[ "${2:-}" = sanitize ] && san=ON
cmake -S "$top" -B "$top/$dir" -G Ninja -DSANITIZE=$san >/dev/null
cmake --build "$top/$dir" -j "$(nproc)"
