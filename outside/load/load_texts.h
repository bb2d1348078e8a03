// What the preparation step reads: its parameter text, and the texts of the
// dictionaries and tiles that a run of Map compresses, sorted into the two
// tables that compress them.
#pragma once
#include <string>
#include <vector>

struct LoadOptions {
  std::string listName;          // "<base>.LST"
  std::string dictionaryFolder;  // the KR52 dictionary folder
  std::string production;        // from "/PROD:"
  std::string tilePattern;
  std::string levelLetter;
};

// Reads the arguments Map passes: "<base>.LST", the blob name, the
// dictionary folder, two numbers, the switches ("/NoML", "/NoMC",
// "/PROD:<keyword>", "/qv40dicpath:<folder>", "/REL:<n>", "/txtdscPath:<folder>"),
// the tile pattern and the level letter. False when the list name or the
// dictionary folder is missing.
bool ParseLoadArguments(const std::vector<std::string>& args, LoadOptions& options);

struct LoadTexts {
  std::vector<std::u32string> eightBit;    // texts compressed with the 8-bit table
  std::vector<std::u32string> sixteenBit;  // texts compressed with the 16-bit table
  // The first file that is there but could not be read whole (a read that
  // failed or ended before the end of the file); empty when every file read
  // was read whole. Tables built without it would lack its texts.
  std::string unreadable;
};

// The texts of the dictionaries (entries of the production type only) and of
// the tiles. Missing files are reported on standard error and skipped.
LoadTexts CollectTexts(const LoadOptions& options);
