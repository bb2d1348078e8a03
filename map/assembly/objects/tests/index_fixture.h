// Catalogues, a data dictionary and Huffman tables for the tests of the
// location index and the multi-complex pass: the classes and attributes of
// addresses, ports and tides, each data-dictionary attribute packed in 8
// bits, every class listing the given attributes in the given order.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "map/assembly/objects/object_conversion.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/tests/chart_fixture.h"
#include "map/chartdata/tests/huffman_fixture.h"
#include "platform/tests/test_util.h"

namespace indexfix {

struct ClassAttributes {
  uint16_t classCode;
  std::vector<uint16_t> attributes;  // the data dictionary's list, in order
};

// Six-bit codes for every character the tests' texts use.
inline std::vector<hufftest::Code> Table() {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,:._ |-&@[]";
  std::vector<hufftest::Code> codes;
  auto six = [](int n) {
    std::string b;
    for (int i = 5; i >= 0; --i) b += (n >> i & 1) ? '1' : '0';
    return b;
  };
  codes.push_back({"", six(0)});
  for (size_t i = 0; i < chars.size(); ++i) codes.push_back({std::string(1, chars[i]), six(static_cast<int>(i) + 1)});
  return codes;
}

// Loads the catalogues (attribute lines "ACRONM|code|type|..." and object
// lines "ACRONM|code|geometry|priority|name"; every class allows every
// attribute), the data dictionary of the classes and the tables, and opens a
// new chart.
inline void Load(const testutil::TempDir& dir, const std::vector<std::string>& attributeLines,
                 const std::vector<std::string>& objectLines, const std::vector<ClassAttributes>& classes) {
  std::string attributes, acronyms, objects;
  std::vector<uint16_t> codes;
  for (const std::string& line : attributeLines) {
    attributes += line + "\n";
    acronyms += '|';
    acronyms.append(line, 0, line.find('|'));
    const size_t a = line.find('|') + 1;
    codes.push_back(static_cast<uint16_t>(std::stoi(line.substr(a, line.find('|', a) - a))));
  }
  for (const std::string& line : objectLines) objects += line + acronyms + "\n";
  chartfix::WriteCatalogues(dir, attributes, objects);
  LoadChartDictionaries(chartfix::AttrPath(dir), chartfix::ObjPath(dir));
  ClearDataDictionary();
  DataDictionaryTables& d = DataDictionary();
  for (uint16_t code : codes) {
    DataAttribute a;
    a.code = code;
    a.valueBits = 8;
    a.countBits = 3;
    d.attributes.push_back(a);
  }
  d.romAttributes = static_cast<uint16_t>(d.attributes.size());
  for (const ClassAttributes& c : classes) {
    ObjectText o;
    o.classCode = c.classCode;
    o.attributes = c.attributes;
    d.objectTexts.push_back(std::move(o));
  }
  d.romObjects = static_cast<uint16_t>(d.objectTexts.size());
  ClearLanguages();
  AddLanguage("<EN>");
  hufftest::LoadTables(dir, Table(), Table());
  // The driver's check mode: any non-empty text passes the string checks.
  SetCheckMode(16);
  NewChart();
  SetChartExtent(0, 0, 32000, 32000);
}

inline void Unload() {
  ReleaseChart();
  ClearDataDictionary();
  ClearLanguages();
  ResetConversion();
}

}  // namespace indexfix
