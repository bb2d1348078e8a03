#!/usr/bin/env bash
# Runs scripts/build.sh, copied into a scratch top folder, on a project of
# two targets that records the mode it was configured in: a second word
# that is a mode sets it, any other word names a target and only the
# targets named are built; a word that is neither is refused before
# anything is built, and a folder that holds no build before anything is
# written there.
#   build_script_test.sh <source folder>
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/notes"
cp "$source/scripts/build.sh" "$scratch/scripts/"
echo "the user's file" >"$scratch/notes/mine.txt"
cat >"$scratch/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(scratch NONE)
message(STATUS "compilers ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}, warnings as errors ${WARNINGS_AS_ERRORS}")
file(WRITE ${CMAKE_BINARY_DIR}/mode.txt "${SANITIZE}")
add_custom_target(first ALL COMMAND ${CMAKE_COMMAND} -E touch first.made)
add_custom_target(second ALL COMMAND ${CMAKE_COMMAND} -E touch second.made)
EOF

failed=0
# check <exit code> <mode recorded, or "-"> <files made, sorted> -- <arguments>
check() {
  local code=$1 mode=$2 made=$3
  shift 4
  rm -f "$scratch"/out/*.made "$scratch/out/mode.txt"
  local rc=0
  bash "$scratch/scripts/build.sh" "$@" >"$scratch/log" 2>&1 || rc=$?
  local got_made got_mode
  got_made=$(cd "$scratch/out" 2>/dev/null && ls -1 ./*.made 2>/dev/null | sed 's|^\./||' | tr '\n' ' ' || true)
  got_mode=$(cat "$scratch/out/mode.txt" 2>/dev/null || echo -)
  if [ "$rc" != "$code" ] || [ "$got_made" != "$made" ] || [ "$got_mode" != "$mode" ]; then
    echo "build.sh $*: exit $rc (expected $code), made '$got_made' (expected '$made'), mode $got_mode (expected $mode)"
    cat "$scratch/log"
    failed=1
  fi
}
check 0 OFF "first.made second.made " -- out
check 0 OFF "second.made " -- out second
check 0 OFF "first.made second.made " -- out plain first second
check 0 ON "first.made " -- out sanitize first
check 2 OFF "" -- out sanitise
check 2 ON "" -- out sanitize first sceond
if ! grep -q "sceond" "$scratch/log"; then echo "the refusal does not name the word:"; cat "$scratch/log"; failed=1; fi
# A target taken for the folder: the folder of notes is left as it was.
check 2 - "" -- notes second
if [ "$(ls -A "$scratch/notes")" != mine.txt ]; then echo "notes/ was written into:"; ls -A "$scratch/notes"; failed=1; fi
exit $failed
