// tilewright's run: three positional arguments (input path, level, tif
// flavour) in, the exit code out.
#pragma once
#include <string>
#include <vector>

// args holds the arguments after the program name; missing ones count as
// empty texts.
int TilewrightMain(const std::vector<std::string>& args);
