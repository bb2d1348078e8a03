/*
 * Loads the $SCODE dictionary into one table that the whole run shares and reads back through
 * ScodeTable. Each non-empty line is split at its first "|" into a code and a description, and the
 * table is then sorted by code. Loading again replaces the previous contents.
 */
#include "map/chartdata/scode_dictionary.h"

#include <algorithm>
#include <cstdio>

#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"

namespace {
std::vector<ScodeEntry> g_scode;
}  // namespace

const std::vector<ScodeEntry>& ScodeTable() { return g_scode; }

// A last line without a line feed is still taken, after RequireFileEnd has checked the end of
// input. A line with no "|" is all code, with an empty description.
void LoadScodeDictionary(const std::string& path) {
  plat::UniqueFile file = plat::OpenFile(path, "r");
  FILE* f = file.get();
  if (!f) {
    std::printf("ERROR: can not open $SCODE.R52 dictionary file\n");
    FatalExit();
  }
  g_scode.clear();
  std::string line;
  int ch;
  bool more = true;
  while (more) {
    line.clear();
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
    more = ch != EOF;
    if (!more) RequireFileEnd(f, path);
    if (line.empty()) continue;
    if (line.size() > 500) {
      std::printf("ERROR: $SCODE.R52 line longer than 500 characters: %.40s\n", line.c_str());
      FatalExit();
    }
    size_t bar = line.find('|');
    ScodeEntry e;
    e.code = line.substr(0, bar);
    e.description = bar == std::string::npos ? "" : line.substr(bar + 1);
    if (e.code.size() > 9) {
      std::printf("ERROR: $SCODE.R52 code longer than 9 characters: %s\n", e.code.c_str());
      FatalExit();
    }
    if (g_scode.size() >= 65535) {
      std::printf("ERROR: $SCODE.R52 holds more than 65535 entries\n");
      FatalExit();
    }
    g_scode.push_back(std::move(e));
  }
  // The sort is stable, so entries with the same code keep their file order.
  std::stable_sort(g_scode.begin(), g_scode.end(),
                   [](const ScodeEntry& a, const ScodeEntry& b) { return a.code < b.code; });
}
