// The cartridge code, for example EU-R123.45: its check, its packed 32-bit
// value and the eight-character base name every output file is named from.
#pragma once
#include <cstdint>
#include <string>

// Checks the code and packs it into Cartridge.codeValue, then compacts code
// in place into the base name (EU-R123.45 becomes EUR12345). Returns false
// after printing a message for a wrong length, non-digits or an unknown zone;
// a missing dash or dot or a sub-code that is not a letter ends the run.
bool CheckCdgCode(std::string& code);
