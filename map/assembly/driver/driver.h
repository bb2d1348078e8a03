// Map's driver: the command line, the run-wide settings, the start-up
// sequence, the $SCODE dictionary, the Load.exe call and the cartridge
// description.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "map/chartdata/scode_dictionary.h"
#include "map/core/run_settings.h"

// Map's entry: returns 0 after a finished run; fatal ends leave through
// FatalExit with exit code 1.
int MapMain(int argc, char** argv);

void UseTidesPorts(const std::string& text);
void SetContentFlags(const std::string& letters);
std::string GetProgramFolder(const std::string& path);
void OpenAssemblingLog();
std::string JoinTokens(const std::string& text, const std::string& separators);
// argv[2] + "\dat1", ended before "\ENGLISH", "\english", "\ITALIAN" or
// "\italian" when one of them occurs (the first found, in that order).
std::string MakeDictionaryFolder(const std::string& dataFolder);
// The parameter text handed to Load.exe.
std::string LoadParameters(const std::string& baseName, const std::string& tilePattern,
                           const std::string& levelLetter);
// Starts Load.exe from the program folder and waits for it; a program that
// cannot be started, or that ends with an exit code other than 0, ends the
// run.
void RunLoad(const std::string& tilePattern, const std::string& levelLetter);
// The description of the cartridge, built from the tile folder's name and
// the level letter, upper case, at most 40 characters.
std::string CartridgeDescription(const std::string& tilePattern, const std::string& levelLetter);
