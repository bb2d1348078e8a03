// Small hand-made cell charts for the chain passes: a catalogue with the
// contour, area and depth-label classes, and helpers that build edges and
// objects in the chart.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/tests/chart_fixture.h"

namespace chainfix {

inline const char* kAttrs =
    "DRVAL1|66|aFLOAT|-100|20000|Height|Meters|Meters\n"
    "DRVAL2|67|aFLOAT|-100|20000|Height|Meters|Meters\n"
    "VALDCO|113|aFLOAT|-100|20000|Height|Meters|Meters\n"
    "ENTACL|597|aBYTE|0|50\n"
    "HGTMIN|641|aFLOAT|-100|20000|Height|Meters|Meters\n"
    "HGTMAX|642|aFLOAT|-100|20000|Height|Meters|Meters\n"
    "ELEVAT|643|aFLOAT|-100|20000|Height|Meters|Meters\n"
    "CATDEC|644|aBYTE|0|50\n";

inline const char* kObjects =
    "OBJ011|11|L|5|Line 11\n"
    "OBJ035|35|L|5|Line 35\n"
    "DEPARE|44|A|5|Depth area|DRVAL1|DRVAL2\n"
    "DEPCNT|45|L|5|Depth contour|VALDCO\n"
    "LNDELV|82|L|5|Land elevation|ELEVAT\n"
    "OBJ132|132|A|5|Area 132\n"
    "OBJ177|177|L|5|Line 177\n"
    "DECLAB|408|P|5|Depth label|CATDEC|ENTACL\n"
    "ELVARE|410|A|5|Elevation area|HGTMIN|HGTMAX\n";

class ChainChartTest : public chartfix::ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    // Loaded for every test: other suites of this program load other catalogues.
    testutil::TempDir dir;
    chartfix::WriteCatalogues(dir, kAttrs, kObjects);
    LoadChartDictionaries(chartfix::AttrPath(dir), chartfix::ObjPath(dir));
    NewChart();
  }
};

// A point with the same position in chart units (words 0-1) and in the
// scale grid (words 2-3).
inline EntityPoint P(int16_t x, int16_t y) { return EntityPoint{{x, y, x, y, 0, 0}}; }

inline Edge* MakeEdge(std::initializer_list<EntityPoint> points) {
  auto* e = new Edge{};
  e->points = points;
  AddEdge(e);
  return e;
}

inline ChartObject* MakeObject(uint16_t cls, uint8_t kind, std::initializer_list<EdgeRef> refs) {
  auto* o = new ChartObject{};
  o->classCode = cls;
  o->flags = kind;
  uint16_t i = 0;
  for (const EdgeRef& r : refs) InsertEdgeRef(o, r, i++);
  InsertObject(o);
  return o;
}

inline void SetFloat(ChartObject* o, uint16_t code, float v) { ASSERT_EQ(SetAttr(o, code, &v), 1); }
inline void SetByte(ChartObject* o, uint16_t code, uint8_t v) { ASSERT_EQ(SetAttr(o, code, &v), 1); }

inline std::vector<ChartObject*> Objects() {
  std::vector<ChartObject*> out;
  for (ChartObject* o = ChartPtr->objects; o; o = o->next) out.push_back(o);
  return out;
}

inline int CountClass(uint16_t cls) {
  int n = 0;
  for (ChartObject* o : Objects()) n += o->classCode == cls;
  return n;
}

}  // namespace chainfix
