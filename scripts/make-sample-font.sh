#!/usr/bin/env bash
# Rebuilds the sample's vector-symbol font sample/Tessera/dat1/NavimbraSymbols.ttf:
# a few symbol glyphs (circle, square, triangle, anchor, cross, star) cut out
# of Debian's DejaVu Sans and renamed "Navimbra Symbols", the font that the
# sample display dictionary names and dat1/fonts.txt lists for the
# cartridge's font table. Needs python3-fonttools and fonts-dejavu-core.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/sample/Tessera/dat1/NavimbraSymbols.ttf"
/usr/bin/python3 - "$out" <<'PY'
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
font = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
options = subset.Options()
options.name_IDs = ["*"]
options.notdef_outline = True
sub = subset.Subsetter(options)
sub.populate(unicodes=[0x25CF, 0x25A0, 0x25B2, 0x2693, 0x271A, 0x2605])
sub.subset(font)
for record in font["name"].names:
    if record.nameID in (1, 4, 16):
        record.string = "Navimbra Symbols"
    elif record.nameID == 6:
        record.string = "NavimbraSymbols"
font.save(sys.argv[1])
PY
ls -l "$out"
