#!/usr/bin/env bash
# Cuts a generated JPEG map (12,000 x 12,000 pixels unless told otherwise)
# into tiles at levels F and G, with tilewright and with GDAL's tiler
# (gdal_retile.py) cutting the same picture into tiles of one cell each (the
# cell's size in the picture's pixels) at the same JPEG quality, the two in
# turn, and prints for each level the median wall time and peak memory of
# both over the rounds, and the ratios tilewright / GDAL with their goals
# (at most 1.0 x: no slower and no larger than GDAL's tiler). Then the
# refusal of a sparse GeoTIFF declaring 100,000 x 100,000 pixels, past the
# pixel limit, against gdalinfo reading the same file's header (goal: at
# most 2.0 x, tilewright's start and one gdalinfo run; the warp it stopped
# wrote the 30 GB for minutes).
#
#   bash tilewright/bench/tile_benchmark.sh [build folder] [pixels] [rounds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-12000}
rounds=${3:-3}
command -v gdal_retile.py >/dev/null || { echo "gdal_retile.py (python3-gdal) is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (package time) is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A third of a degree each way at 45 30' N, 9 30' E: 20 cells of one minute
# (level F) or 60 cells of 20 seconds (level G) each way.
"$build/bin/make_overlay" "$work/map.kmz" "$size" "$size" 45.5 9.5 0.3333333333333333 0.3333333333333333
cp "$work/map.kmz" "$work/map.kmz.orig"
gdal_translate -q -of VRT -a_srs EPSG:4326 -a_ullr 9.5 45.5 9.833333333333333 45.166666666666667 \
  "$work/map.jpg" "$work/map.vrt"
echo "map: ${size} x ${size} pixels, JPEG of $(($(stat -c %s "$work/map.jpg") / 1024)) KiB;" \
  "decoded whole it would take $((size * size * 3 / 1048576)) MiB"

# Runs a command under /usr/bin/time -v; prints "seconds KiB".
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || true
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
         awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  echo "$wall $rss"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ours / peer, or "n/a" when the peer's figure is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f x", a / b; else printf "n/a" }'; }

for level in F G; do
  cells=$([ "$level" = F ] && echo 20 || echo 60)
  cell=$((size / cells))
  : >"$work/ours.txt"
  : >"$work/gdal.txt"
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/map" "$work/gdal" "$work/percentage_KMZ.txt"
    cp "$work/map.kmz.orig" "$work/map.kmz"
    measure "$build/bin/tilewright.exe" "$work/map.kmz" "$level" stelmarpro >>"$work/ours.txt"
    ours_tiles=$(find "$work/map" -name '*.JPG' | wc -l)
    mkdir "$work/gdal"
    measure gdal_retile.py -q -ps "$cell" "$cell" -of JPEG -co QUALITY=75 -targetDir "$work/gdal" \
      "$work/map.vrt" >>"$work/gdal.txt"
    gdal_tiles=$(find "$work/gdal" -name '*.jpg' | wc -l)
  done
  ours_s=$(cut -d' ' -f1 "$work/ours.txt" | median)
  ours_kb=$(cut -d' ' -f2 "$work/ours.txt" | median)
  gdal_s=$(cut -d' ' -f1 "$work/gdal.txt" | median)
  gdal_kb=$(cut -d' ' -f2 "$work/gdal.txt" | median)
  echo
  echo "level $level: cells of ${cell} x ${cell} pixels, median of $rounds rounds"
  printf '  tilewright   %7.2f s   peak %8.1f MiB   %5d tiles\n' "$ours_s" "$(echo "$ours_kb / 1024" | bc -l)" "$ours_tiles"
  printf '  gdal_retile  %7.2f s   peak %8.1f MiB   %5d tiles\n' "$gdal_s" "$(echo "$gdal_kb / 1024" | bc -l)" "$gdal_tiles"
  echo "  tilewright / gdal_retile: time $(ratio "$ours_s" "$gdal_s") (goal: at most 1.0 x)," \
    "memory $(ratio "$ours_kb" "$gdal_kb") (goal: at most 1.0 x)"
done

# A sparse GeoTIFF of a few megabytes declaring 100,000 x 100,000 pixels:
# refused before any warp, at the cost of reading its header.
gdal_create -q -of GTiff -outsize 100000 100000 -bands 3 -co TILED=YES -co SPARSE_OK=TRUE -co BLOCKXSIZE=512 \
  -co BLOCKYSIZE=512 -a_srs EPSG:32632 -a_ullr 500000 5000000 600000 4900000 "$work/huge.tif"
: >"$work/ours.txt"
: >"$work/gdal.txt"
for ((r = 0; r < rounds; r++)); do
  measure "$build/bin/tilewright.exe" "$work/huge.tif" F universal_tif >>"$work/ours.txt"
  measure gdalinfo "$work/huge.tif" >>"$work/gdal.txt"
done
[ ! -d "$work/huge" ] || { echo "the sparse GeoTIFF was cut" >&2; exit 1; }
ours_s=$(cut -d' ' -f1 "$work/ours.txt" | median)
gdal_s=$(cut -d' ' -f1 "$work/gdal.txt" | median)
echo
echo "a sparse GeoTIFF of 100000 x 100000 pixels ($(($(stat -c %s "$work/huge.tif") / 1024)) KiB), median of $rounds rounds"
printf '  tilewright refuses it  %7.3f s\n' "$ours_s"
printf '  gdalinfo reads it      %7.3f s\n' "$gdal_s"
echo "  tilewright / gdalinfo: time $(ratio "$ours_s" "$gdal_s") (goal: at most 2.0 x)"
