// Opening a KR52 dictionary text file the way every dictionary loader does:
// the encoding from the file's first bytes, the matching reader, the
// reader's name printed, the file opened, and a line parser beside it.
#pragma once
#include <memory>
#include <string>

#include "text_readers.h"

struct DictionaryFile {
  std::unique_ptr<Reader> reader;
  AsciiFileParser parser;
};

// Opens path (8-bit, UTF-16LE or UTF-16BE) and prints "<reader name>\n".
// A missing file or one that does not open ends the run through FatalError
// with failMessage; a read that fails or ends before the end of the file
// ends it naming the file.
DictionaryFile OpenDictionaryFile(const std::string& path, const std::string& failMessage);

// The encoding kind of a file from its first two bytes (FF FE UTF-16LE,
// FE FF UTF-16BE, else 8-bit); -1 for a file that does not open or cannot
// be read.
int FileEncoding(const std::string& path);

// printf-style formatting into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
