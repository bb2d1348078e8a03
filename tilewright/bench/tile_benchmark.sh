#!/usr/bin/env bash
# Cuts a generated 12,000 x 12,000 JPEG overlay at level G with tilewright,
# and the same picture with GDAL's tiler (gdal_retile.py) into JPEG tiles of
# the same height at the same quality, and prints wall time and peak memory
# of both. Usage: tilewright/bench/tile_benchmark.sh [build folder] [pixels]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-12000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 60 x 60 cells of 20 seconds (1/3 degree each way) at 45 30' N, 9 30' E:
# size / 60 image rows per cell.
"$build/bin/make_overlay" "$work/bench.kmz" "$size" "$size" 45.5 9.5 0.3333333333333333 0.3333333333333333
decoded=$((size * size * 3 / 1024))
cell=$((size / 60))

measure() {  # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || true
  read -r wall rss < <(tail -n 1 "$work/time.txt")
  printf '%-12s wall %6.2f s   peak memory %7d KiB (%.2f x the decoded image)\n' \
    "$label" "$wall" "$rss" "$(echo "$rss / $decoded" | bc -l)"
}

measure tilewright "$build/bin/tilewright.exe" "$work/bench.kmz" G stelmarpro
echo "tilewright tiles: $(ls "$work/bench" | grep -c '\.JPG$')"

if command -v gdal_retile.py >/dev/null; then
  gdal_translate -q -of VRT -a_srs EPSG:4326 -a_ullr 9.5 45.5 9.833333333333333 45.166666666666667 \
    "$work/bench.jpg" "$work/bench.vrt"
  mkdir "$work/gdal"
  measure gdal_retile gdal_retile.py -q -ps "$cell" "$cell" -of JPEG -co QUALITY=75 -targetDir "$work/gdal" "$work/bench.vrt"
  echo "gdal_retile tiles: $(ls "$work/gdal" | grep -c '\.jpg$')"
else
  echo "gdal_retile.py (python3-gdal) is not installed"
fi
echo "decoded image: $decoded KiB"
