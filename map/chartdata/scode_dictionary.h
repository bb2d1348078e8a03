// The $SCODE dictionary ("$SCODE.R52" of the catalogue folder): codes with
// their description texts, which the attribute conversion puts in place of
// the codes of some classes.
#pragma once
#include <string>
#include <vector>

struct ScodeEntry {
  std::string code;         // at most 9 characters
  std::string description;  // at most 499 characters
};
// The loaded entries, sorted by code.
const std::vector<ScodeEntry>& ScodeTable();
// Reads the dictionary; a missing file or a line, code or count beyond its
// limit ends the run with its message.
void LoadScodeDictionary(const std::string& path);
