// tilewright's exit codes: the program's only answer to its caller. Tessera
// reads them (the two done ones lead on to Map, any other is its own
// answer) and the README lists them, so each keeps its number. tilewright's
// routines hand them to one another as ints, and the run ends with the one
// that comes up.
#pragma once

enum TilewrightExit : int {
  // Failed for a reason without a code of its own: bad arguments, a map
  // that is no regular file, a tile folder that cannot take the tiles (a
  // link, a file, tiles of another level), an archive that does not unpack,
  // a KML that cannot be read or holds more overlays than a map is cut from,
  // pictures decoded again too often, nothing to tile, a folder of the run's
  // own or the index not made; in "DTED" mode a path that is too long.
  kExitFailed = 0,
  kExitDone = 1,                   // the tiles and their index written
  kExitImageMissing = 2,           // the picture a KML or a ".map" names is not there
  kExitImageUnreadable = 3,        // a picture that cannot be loaded, or is refused (too large, nothing to show)
  kExitTileFailed = 4,             // a tile could not be built or saved
  kExitOnlineImage = 5,            // an overlay names its picture by an online address
  kExitUnsupportedProjection = 6,  // a ".map" in a projection that is not taken, or not read whole
  kExitDoneRotated = 7,            // done, with a rotated overlay cut unrotated over its whole extent
  kExitReprojectionFailed = 8,     // the GDAL chain placed no picture
};
