#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed programs
# from there: the prefix holds exactly the programs and the two components
# (no test program, benchmark or stand-in of the tests), each finds its
# libraries without a search path of its own, and BuildCartridge turns the
# sample map into a cartridge with the installed host, libtessera.so,
# tilewright.exe, Map.exe, Load.exe and Hueforge.exe alone (PATH leads to
# the prefix, not to the build).
#   install_test.sh <build folder> <source folder> <bin dir> <lib dir>
set -euo pipefail
build=$1 source=$2 bindir=$3 libdir=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$(printf '%s\n' "$bindir/Hueforge.exe" "$bindir/Load.exe" "$bindir/Map.exe" "$bindir/NavimbraResident" \
  "$bindir/tilewright.exe" "$bindir/xpcomhost" "$libdir/libtessera.so" "$libdir/libwaybook.so" | sort)
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
  echo "installed:"; echo "$installed"; echo "expected:"; echo "$expected"
  exit 1
fi
# Each finds its libraries in the system's folders alone: none carries a
# search path of its own (RPATH or RUNPATH).
for file in "$prefix/$bindir"/* "$prefix/$libdir"/*; do
  if ldd "$file" | grep -q 'not found'; then
    echo "$file does not find its libraries:"; ldd "$file"
    exit 1
  fi
  if readelf -d "$file" | grep -E 'RPATH|RUNPATH'; then
    echo "$file carries a library search path"
    exit 1
  fi
done

# The installed host's extension folder holds the sample data; the
# programs come from the prefix through PATH.
ext=$prefix/$bindir/extensions/Tessera
mkdir -p "$ext" "$scratch/maps" "$scratch/out"
cp -r "$source/sample/Tessera/." "$ext/"
cp "$source/sample/raster/Sample.kmz" "$scratch/maps/"
PATH="$prefix/$bindir:/usr/bin:/bin" "$prefix/$bindir/xpcomhost" "$prefix/$libdir/libtessera.so" \
  "STELMAR.org/Tessera;1" BuildCartridge "$scratch/maps/Sample.kmz" "$scratch/out" 12345 F >"$scratch/host.out" || true
status=$(tail -n 1 "$scratch/host.out")
if [ "$status" != 1 ] || [ ! -s "$scratch/out/EUR12345.TCV" ]; then
  echo "BuildCartridge from the prefix answered $status:"; tail -n 20 "$scratch/host.out"; ls -l "$scratch/out"
  exit 1
fi

# waybook from the prefix.
printf '<?xml version="1.0"?>\n<gpx version="1.0"><trk><name>walk</name><trkseg><trkpt lat="45.5" lon="9.25"/></trkseg></trk></gpx>\n' \
  >"$scratch/walk.gpx"
"$prefix/$bindir/xpcomhost" "$prefix/$libdir/libwaybook.so" "STELMAR.org/Contacts;1" ImportTrack \
  "$scratch/walk.gpx" "$scratch/TRACKS.DAT" NULL >/dev/null
list=$("$prefix/$bindir/xpcomhost" "$prefix/$libdir/libwaybook.so" "STELMAR.org/Contacts;1" GetTrackList \
  "$scratch/TRACKS.DAT")
if [ "$list" != "walk*0" ]; then
  echo "GetTrackList from the prefix answered '$list'"
  exit 1
fi
echo "installed programs run from $prefix"
