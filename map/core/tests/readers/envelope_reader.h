// A reader of the cartridge envelope for the tests: the 271-byte header, its
// section offsets, the length field and the checksum. Written from the
// format's tables alone; it shares nothing with the writer, so a wrong
// constant on one side shows up as a difference.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace envelope {

struct Date {
  int year = 0, month = 0, day = 0;
};

struct Envelope {
  std::string bytes;  // the whole file
  uint16_t headerLength = 0;
  uint32_t checksum = 0;
  uint32_t lengthField = 0;
  uint8_t contentMask = 0;
  uint16_t release = 0;
  Date date;
  std::string description;  // up to its NUL
  int32_t minFirst = 0, minSecond = 0, maxFirst = 0, maxSecond = 0;
  uint8_t levelCount = 0;
  uint32_t codeValue = 0;
  // Section offsets by name, as the header stores them: "levels",
  // "chains", "database", "data dictionary", "display dictionary",
  // "code table", "royalties", "huffman 8", "nearest extension",
  // "start index", "language dictionary", "pictures" (already less 271),
  // "anticlutter", "fonts", "huffman 16", "level table", "port index",
  // "tide-port index", "code table 2".
  std::map<std::string, uint32_t> offsets;
  // Everything that does not match the format: constants, owner block,
  // description padding, length field against the file size, checksum
  // against the byte sum.
  std::vector<std::string> problems;

  uint32_t U32(size_t at) const;
  uint16_t U16(size_t at) const;
  // The file offset the header gives for a section; pictures are turned
  // back into their file offset (0 stays 0).
  uint32_t SectionStart(const std::string& name) const;
};

// Reads the file; a file too short for a header gives a problem and no fields.
Envelope Read(const std::string& path);

// The byte sum of the file as the format defines it: every byte as 0-255,
// with the four checksum bytes counted as zero, wrapping at 32 bits.
uint32_t ByteSum(const std::string& bytes);

}  // namespace envelope
