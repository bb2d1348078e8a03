// The display dictionary: for each display class of the cartridge, the
// object classes it applies to and how it is drawn (point with icon, line,
// area with patterns, 3-D point, text, complex symbol with icon, vector
// symbols). Read at start from "kr52disp.dic" after the reverter has cut it
// down to the production type "PLENA" into "G.tmp"; kept in file order for
// the display dictionary section writer.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Icon of a point or complex symbol: mask of ceil(width / 8) * height bytes,
// pattern of colours times that many bytes.
struct DisplayIcon {
  uint16_t width = 0, height = 0;
  uint8_t colours = 0;
  uint16_t value1 = 0, value2 = 0;
  std::vector<uint8_t> mask, pattern;
};

// One geometry description. record holds the packed record: the geometry
// code, the u16 record length (little-endian), then the fields.
struct DisplayGeometry {
  std::vector<uint8_t> record;
  std::optional<DisplayIcon> icon;  // points and complex symbols
};

struct DisplayCondition {
  uint16_t first = 0, second = 0;
};

struct DisplayClass {
  std::string name;  // at most 29 characters
  uint8_t geometryCount = 0;
  std::vector<DisplayCondition> conditions;
  std::vector<DisplayGeometry> geometries;
  uint32_t writerValue = 0;  // filled by the section writer
};

// Geometry codes and record lengths.
enum DisplayGeometryCode : uint8_t { kGeoPoint = 0, kGeoLine = 1, kGeoArea = 2, kGeoText = 3, kGeo3DPoint = 4,
                                     kGeoComplex = 5, kGeoVectorSymbols = 6 };

// Object class code of an acronym (case-insensitive), 65535 when absent.
using ClassCodeLookup = std::function<uint16_t(const std::string&)>;

// Converts "<folder>\kr52disp.dic" for "PLENA" into "G.tmp" and reads it.
// FONT_CODES.txt of the folder gives the font indices of vector symbols.
void LoadDisplayDictionary(const std::string& dictionaryFolder, const ClassCodeLookup& classCode);
// Reads an already converted display dictionary file.
void ReadDisplayDictionaryFile(const std::string& path, const std::string& dictionaryFolder,
                               const ClassCodeLookup& classCode);

const std::vector<DisplayClass>& DisplayClasses();
// The fonts named by vector-symbol records, at most 10 of at most 50
// characters, in the order met.
const std::vector<std::string>& VectorFontNames();
