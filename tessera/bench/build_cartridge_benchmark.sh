#!/usr/bin/env bash
# The main job against its peer: BuildCartridge (tilewright, then Map with
# the palette tool on every tile, as the host application calls it) on a
# generated 6000 x 6000 terrain-like map at level F (100 tiles), and GDAL's
# tiler (gdal_retile.py) cutting the same picture into tiles of 600 x 600
# pixels, the two in turn for several rounds. Prints the median processor
# time of each whole process tree (user + system, children included) and
# the ratio ours / GDAL's (goal: at most 2.0 x, the whole job against the
# tiling alone); the threads a run starts (with strace, when it is
# installed); Map's own peak memory at 100 and 900 tiles and their ratio
# (goal: at most 1.5 x, as Map's memory does not grow with the tiles); and
# the palettes' fidelity against the quantiser at its defaults, with its
# goals.
#
#   bash tessera/bench/build_cartridge_benchmark.sh [build folder] [rounds]
#
# Run it from anywhere; it works in a scratch folder of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-3}
bin="$build/bin"
command -v gdal_retile.py >/dev/null || { echo "gdal_retile.py (python3-gdal) is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (package time) is not installed" >&2; exit 1; }
for program in xpcomhost libtessera.so tilewright.exe Map.exe Load.exe Hueforge.exe make_overlay peak_memory \
  palette_fidelity; do
  [ -e "$bin/$program" ] || { echo "$bin/$program is not built (bash scripts/build.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A host program's folder with the extension folder Tessera works in.
ext="$work/host/extensions/Tessera"
mkdir -p "$ext" "$work/maps" "$work/out"
cp "$bin/xpcomhost" "$work/host/"
cp -r "$top/sample/Tessera/." "$ext/"
for program in tilewright.exe Map.exe Load.exe Hueforge.exe; do cp "$bin/$program" "$ext/"; done

# 10 x 10 cells of one minute at 46 N, 11 E.
sixth=0.16666666666666666
"$bin/make_overlay" "$work/map.kmz" 6000 6000 46.0 11.0 $sixth $sixth terrain
gdal_translate -q -of VRT -a_srs EPSG:4326 -a_ullr 11 46 11.166666666666667 45.833333333333333 \
  "$work/map.jpg" "$work/map.vrt"

# Processor seconds (user + system) of a command and everything it waited
# for; its standard output goes to the file named first.
cpu() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >"$out" 2>"$work/err.txt" || true
  awk '{ print $1 + $2 }' "$work/time.txt"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ours / peer, or "n/a" when the peer's figure is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f x", a / b; else printf "n/a" }'; }

# The host's call, from a fresh copy of the map into an empty output folder.
request=("$work/host/xpcomhost" "$bin/libtessera.so" "STELMAR.org/Tessera;1" BuildCartridge
  "$work/maps/map.kmz" "$work/out" 12345 F)
fresh() {
  rm -rf "$work/maps/map" "$work/out/"*
  cp "$work/map.kmz" "$work/maps/map.kmz"
}

: >"$work/ours.txt"
: >"$work/gdal.txt"
for ((r = 0; r < rounds; r++)); do
  fresh
  cpu "$work/host.out" "${request[@]}" >>"$work/ours.txt"
  status=$(tail -n 1 "$work/host.out")
  if [ "$status" != 1 ] || [ ! -s "$work/out/EUR12345.TCV" ]; then
    echo "BuildCartridge ended with status $status:" >&2
    cat "$work/host.out" "$work/err.txt" >&2
    exit 1
  fi
  rm -rf "$work/gdal" && mkdir "$work/gdal"
  cpu /dev/null gdal_retile.py -q -ps 600 600 -of JPEG -targetDir "$work/gdal" "$work/map.vrt" >>"$work/gdal.txt"
done
ours=$(median <"$work/ours.txt")
gdal=$(median <"$work/gdal.txt")
echo "6000 x 6000 map at level F: processor time of the whole run, median of $rounds rounds"
printf '  BuildCartridge              %7.2f s\n' "$ours"
printf '  gdal_retile.py (%d tiles)   %7.2f s\n' "$(find "$work/gdal" -name '*.jpg' | wc -l)" "$gdal"
echo "  BuildCartridge / gdal_retile.py: $(ratio "$ours" "$gdal") (goal: at most 2.0 x, the whole job against the tiling alone)"

if command -v strace >/dev/null; then
  fresh
  # Programs are started with vfork, threads with clone.
  strace -f -e trace=clone,clone3,vfork,fork -o "$work/clones.txt" "${request[@]}" >/dev/null 2>&1 || true
  calls=$(grep -E '^[0-9]+ +(clone3?|v?fork)\(' "$work/clones.txt" || true)
  echo "  threads started in a BuildCartridge run: $(grep -c CLONE_THREAD <<<"$calls" || true)" \
    "(processes: $(grep -c -v CLONE_THREAD <<<"$calls" || true))"
fi

# Map's own peak memory (not its palette tool's) on maps of 100 and 900
# tiles of 300 x 300 pixels, cut by tilewright.
echo
echo "Map.exe's own peak memory"
declare -A peak
for cells in 10 30; do
  dir="$work/mem$cells"
  mkdir -p "$dir"
  span=$(echo "$cells / 60" | bc -l)
  "$bin/make_overlay" "$dir/map.kmz" $((cells * 300)) $((cells * 300)) 46.0 11.0 "$span" "$span" terrain
  (cd "$dir" && "$bin/tilewright.exe" "$dir/map.kmz" F stelmarpro) || true
  cp -r "$top/sample/Tessera" "$dir/data"
  (cd "$dir/data" && "$bin/peak_memory" "$bin/Map.exe" EU-R123.45 "$dir/data" "$dir/map\\*.jpg" F \
    >"$dir/map.out" 2>"$dir/peak.txt") || { cat "$dir/map.out" >&2; exit 1; }
  peak[$cells]=$(awk '/^peak/ { print $2 }' "$dir/peak.txt")
  printf '  %4d tiles   %8.1f MiB\n' "$(find "$dir/map" -iname '*.jpg' | wc -l)" "$(echo "${peak[$cells]} / 1024" | bc -l)"
done
echo "  900 tiles / 100 tiles: $(ratio "${peak[30]}" "${peak[10]}") (goal: at most 1.5 x for 9 x the tiles)"

# The palettes of the 100 tiles of the first map.
echo
mkdir -p "$work/tiles"
cp "$work/map.kmz" "$work/tiles/map.kmz"
(cd "$work/tiles" && "$bin/tilewright.exe" "$work/tiles/map.kmz" F stelmarpro) || true
(cd "$work/tiles" && "$bin/palette_fidelity" "$bin/Hueforge.exe" "$work/tiles/map")
