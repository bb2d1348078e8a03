#!/usr/bin/env bash
# Installs what is missing, builds the programs it runs, and runs the main
# job on the sample data set in a scratch folder (build/demo):
#   1. tilewright.exe cuts the sample raster map into tiles, and Map.exe
#      assembles a cartridge from them, started as Tessera starts it;
#   2. the whole request: the host stand-in loads libtessera.so from a copy
#      of the host program whose folder holds "extensions/Tessera" (the
#      sample dictionaries, tilewright.exe, Map.exe, Load.exe and
#      Hueforge.exe), and calls BuildCartridge on the sample raster map
#      sample/raster/Sample.kmz with the output folder build/demo/out.
# The exit code is Map.exe's when it failed, else 0 when BuildCartridge
# returned 1 or 7.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" build plain tilewright Map Load Hueforge xpcomhost_main tessera
bin="$top/build/bin"
work="$top/build/demo"
rm -rf "$work"
mkdir -p "$work"

echo "== tilewright.exe and Map.exe on the sample map"
cp -r "$top/sample/Tessera" "$work/Tessera"
cp "$top/sample/raster/Sample.kmz" "$work/Sample.kmz"
set +e
(cd "$work/Tessera" && "$bin/tilewright.exe" "$work/Sample.kmz" F stelmarpro)
echo "tilewright.exe ended with exit code $? ($(ls "$work/Sample" | grep -c -i '\.jpg$') tiles)"
(cd "$work/Tessera" && "$bin/Map.exe" EU-R123.45 "$work/Tessera" "$work/Sample\\*.jpg" F)
code=$?
set -e
echo "Map.exe ended with exit code $code"
ls -l "$work/Tessera/EUR12345.C04" 2>/dev/null || true

echo "== BuildCartridge through the host stand-in"
host="$work/host"
ext="$host/extensions/Tessera"
mkdir -p "$ext" "$work/maps" "$work/out"
cp "$bin/xpcomhost" "$host/"
cp -r "$top/sample/Tessera/." "$ext/"
for program in tilewright.exe Map.exe Load.exe Hueforge.exe; do cp "$bin/$program" "$ext/"; done
cp "$top/sample/raster/Sample.kmz" "$work/maps/"
# tilewright and Map write to the host's standard output too; the host's
# own last line is the status.
set +e
"$host/xpcomhost" "$bin/libtessera.so" "STELMAR.org/Tessera;1" BuildCartridge \
  "$work/maps/Sample.kmz" "$work/out" 12345 F | tee "$work/host.out"
set -e
status=$(tail -n 1 "$work/host.out")
echo "BuildCartridge status: $status"
ls -l "$work/out"
if [ "$code" -ne 0 ]; then
  exit "$code"
fi
case "$status" in
  1 | 7) exit 0 ;;
  *) exit 1 ;;
esac
