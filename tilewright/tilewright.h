// tilewright's run: three positional arguments (input path, level, tif
// flavour) in, the exit code out (TilewrightExit, tilegrid/tilewright_exit.h).
#pragma once
#include <string>
#include <vector>

#include "state.h"

// args holds the arguments after the program name; missing ones count as
// empty texts.
int TilewrightMain(const std::vector<std::string>& args);

// The same, handing back the count of the tiles the run expected, wrote and
// merged into.
int TilewrightMain(const std::vector<std::string>& args, RunTiles& tiles);
