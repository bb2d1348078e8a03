#!/usr/bin/env bash
# Rebuilds the sample raster map sample/raster/Sample.kmz: a 600 x 480 JPEG
# of colour cells laid over 10 x 8 minutes at 45 30' N, 9 30' E (one ground
# overlay), for the demo and for trying tilewright by hand:
#   build/bin/tilewright.exe <copy of Sample.kmz> F stelmarpro
# The picture stays beside it as Sample.jpg, which the calibration file
# Sample.map places at the same corners.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
mkdir -p "$top/sample/raster"
rm -f "$top/sample/raster/Sample.kmz"
"$build/bin/make_overlay" "$top/sample/raster/Sample.kmz" 600 480 45.5 9.5 0.13333333333333333 0.16666666666666666
