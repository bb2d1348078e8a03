// Catalogues with the road-part and POI classes and their attributes, and
// small helpers to give hand-made objects their attributes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "map/assembly/objects/admin_areas.h"
#include "map/assembly/objects/road_maneuvers.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/tests/chart_fixture.h"
#include "map/chartdata/upper.h"

namespace roadfix {

// Each line gives name, code, type and, for numeric types, a range; tests use values outside these
// ranges to reach the routines' own checks, e.g. SPDCLS 201 and FSTDB2 200.
inline const char* kAttrs =
    "* road attributes\n"
    "OBJNAM|80|aSTRING|0\n"
    "CATPOI|573|aBYTE|1|60\n"
    "FSTDB1|581|aLONG|0|2147483647\n"
    "FSTDB2|582|aBYTE|1|127\n"
    "_FELEV|584|aBYTE|1|9\n"
    "_TELEV|585|aBYTE|1|9\n"
    "TERNOD|586|aBYTE|1|200\n"
    "MANIDS|587|aSTRING|0\n"
    "MANSEQ|588|aLIST|1|9\n"
    "MANCAT|589|aLIST|1|9\n"
    "SGNIDS|590|aSTRING|0\n"
    "SGNSEQ|591|aLIST|1|9\n"
    "CLPSTP|593|aBYTE|1|9\n"
    "HNTYPE|594|aLIST|1|5\n"
    "HNTEXT|595|aSTRING|0\n"
    "NOMANS|646|aBYTE|1|1\n"
    "STATEN|650|aSTRING|0\n"
    "AREALS|653|aSTRING|0\n"
    "FLG654|654|aBYTE|1|3\n"
    "PLACES|665|aSTRING|0\n"
    "SUBCAT|666|aBYTE|1|60\n"
    "SPDCLS|690|aBYTE|1|200\n";

// Class 132 (ROADPT, kind L) lists every attribute the road tests set on their hand-made objects;
// SetAttr is checked against it.
inline const char* kObjects =
    "* road objects\n"
    "ROADPT|132|L|5|Road part|FSTDB1|FSTDB2|_FELEV|_TELEV|TERNOD|MANIDS|MANSEQ|MANCAT|SGNIDS|SGNSEQ|CLPSTP|HNTYPE|"
    "HNTEXT|NOMANS|STATEN|AREALS|FLG654|PLACES|SPDCLS\n"
    "_TAPOI|384|P|5|Point of interest|OBJNAM|CATPOI|SUBCAT\n"
    "OTHERP|385|P|5|Other point|OBJNAM|CATPOI\n";

// Writes both catalogues into a fresh temporary folder and loads them, then resets the road
// network and admin areas so no test sees another's global state; TearDown resets the network
// again and turns checking off.
class RoadTest : public testing::Test {
 protected:
  void SetUp() override {
    chartfix::WriteCatalogues(dir_, kAttrs, kObjects);
    LoadChartDictionaries(chartfix::AttrPath(dir_), chartfix::ObjPath(dir_));
    SetMessageHook(nullptr);
    SetCheckMode(17);  // the run's any-text checker; checks warn and refuse so the routines' own messages show
    SetUpperTable(0);
    ResetRoadNetwork();
    ResetAdminAreas();
  }
  void TearDown() override {
    ResetRoadNetwork();
    SetCheckMode(0);
  }
  testutil::TempDir dir_;
};

// The kind goes into flags; no attributes are set.
inline ChartObject Object(uint16_t classCode, uint8_t kind) {
  ChartObject o;
  o.classCode = classCode;
  o.flags = kind;
  return o;
}
// A refused SetAttr fails the test here; being a gtest ASSERT inside a helper, it returns only
// from the helper.
inline void Text(ChartObject& o, uint16_t code, const std::string& text) { ASSERT_EQ(SetAttr(&o, code, text.c_str()), 1); }
inline void Byte(ChartObject& o, uint16_t code, uint8_t value) { ASSERT_EQ(SetAttr(&o, code, &value), 1); }
inline void Long(ChartObject& o, uint16_t code, int32_t value) { ASSERT_EQ(SetAttr(&o, code, &value), 1); }
// A list is stored as a count byte followed by the values: {1, 2, 3} becomes {3, 1, 2, 3}.
inline void List(ChartObject& o, uint16_t code, std::vector<uint8_t> values) {
  values.insert(values.begin(), static_cast<uint8_t>(values.size()));
  ASSERT_EQ(SetAttr(&o, code, values.data()), 1);
}
// Stores a list without the attribute check (values outside the catalogue range).
inline void RawList(ChartObject& o, uint16_t code, std::vector<uint8_t> values) {
  // The record is 3 + n bytes: byte 2 holds the count and the values start at byte 3, with bytes 0
  // and 1 left as AppendAttr set them.
  uint8_t* r = AppendAttr(&o, code, 3 + values.size());
  r[2] = static_cast<uint8_t>(values.size());
  for (size_t i = 0; i < values.size(); ++i) r[3 + i] = values[i];
}

}  // namespace roadfix
