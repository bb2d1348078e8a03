#!/usr/bin/env bash
# Configures the project with BUILD_TESTING=OFF (in the sanitizer mode, where
# the fuzz targets would come too) and checks what it would build: the
# programs and the two components alone, without GoogleTest.
#   programs_only_test.sh <source folder>
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S "$source" -B "$scratch" -G Ninja -DBUILD_TESTING=OFF -DSANITIZE=ON >/dev/null
if grep -qi '^GTest' "$scratch/CMakeCache.txt"; then
  echo "GoogleTest was looked for:"; grep -i '^GTest' "$scratch/CMakeCache.txt"
  exit 1
fi
built=$(ninja -C "$scratch" -t targets all | sed -n "s|^\($scratch/\)\{0,1\}\(bin/[^:]*\):.*|\2|p" | sort)
expected=$(printf '%s\n' bin/Hueforge.exe bin/Load.exe bin/Map.exe bin/NavimbraResident bin/libtessera.so \
  bin/libwaybook.so bin/tilewright.exe bin/xpcomhost | sort)
if [ "$built" != "$expected" ]; then
  echo "built:"; echo "$built"; echo "expected:"; echo "$expected"
  exit 1
fi
echo "BUILD_TESTING=OFF builds the programs alone"
