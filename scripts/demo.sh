#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the main job on the
# sample data set in a scratch copy (build/demo).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" build
bin="$top/build/bin"
work="$top/build/demo"
rm -rf "$work"
mkdir -p "$work"
cp -r "$top/sample/Tessera" "$work/Tessera"
cp -r "$top/sample/tiles" "$work/tiles"
cd "$work/Tessera"
set +e
"$bin/Map.exe" EU-R123.45 "$work/Tessera" "$work/tiles\\*.jpg" F
code=$?
set -e
echo "Map.exe ended with exit code $code"
exit $code
