// Object conversion on small real charts: the raster picture path, record
// sharing, anticlutter, routing, picture references, multimedia entries,
// areas, lines, soundings, aid descriptions and symbol codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "map/assembly/objects/attribute_values.h"
#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/ml_string.h"
#include "map/chartdata/tests/chart_fixture.h"
#include "map/chartdata/tests/huffman_fixture.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using hufftest::Bits;

// Every attribute the tests use, with its catalogue line.
const char* kAttributeLines =
    "CATEGO|7|aBYTE|1|20\n"
    "LISTTW|20|aLIST|1|20\n"
    "CATEG2|24|aBYTE|1|20\n"
    "LIST43|43|aLIST|1|20\n"
    "COLLST|59|aLIST|1|20\n"
    "COLOUR|60|aLIST|1|20\n"
    "COLPAT|61|aBYTE|1|20\n"
    "OBJNAM|78|aSTRING|0\n"
    "COLREM|84|aLIST|1|20\n"
    "ORIENT|85|aFLOAT|0|360|Angle|Degrees|Degrees\n"
    "PICREP|87|aSTRING|0\n"
    "BCNSHP|103|aBYTE|1|20\n"
    "BOYSHP|105|aBYTE|1|20\n"
    "TOPSHP|106|aBYTE|1|40\n"
    "VALSOU|116|aFLOAT|-100|50000|Height|Meters|Meters\n"
    "CSCALE|151|aLONG|1|99999999\n"
    "SYMCOD|231|aSTRING|0\n"
    "OLACAT|597|aBYTE|1|30\n"
    "VAFLAG|598|aBYTE|0|5\n"
    "DESCRB|624|aBYTE|0|5\n"
    "FUNCTN|625|aBYTE|0|50\n"
    "CATNOT|626|aBYTE|0|50\n"
    "CATWWM|627|aBYTE|0|50\n"
    "TOPLNK|628|aBYTE|0|5\n"
    "FRAMEK|629|aBYTE|0|5\n"
    "TOPSET|630|aBYTE|0|5\n"
    "MMEDIA|633|aSTRING|0\n"
    "BCNNUM|636|aBYTE|0|50\n"
    "ZONENO|645|aLONG|0|99999\n";

const char* kAcronyms =
    "CATEGO|LISTTW|CATEG2|LIST43|COLLST|COLOUR|COLPAT|OBJNAM|COLREM|ORIENT|PICREP|BCNSHP|BOYSHP|TOPSHP|VALSOU|"
    "CSCALE|SYMCOD|"
    "OLACAT|VAFLAG|DESCRB|FUNCTN|CATNOT|CATWWM|TOPLNK|FRAMEK|TOPSET|MMEDIA|BCNNUM|ZONENO";

std::string ObjectLine(const char* acronym, int code, char geometry) {
  return std::string(acronym) + "|" + std::to_string(code) + "|" + geometry + "|5|Object|" + kAcronyms + "\n";
}

std::string ObjectLines() {
  std::string s;
  s += ObjectLine("FRAME1", 81, 'A');
  s += ObjectLine("CELLFR", 217, 'A');
  s += ObjectLine("PICPNT", 423, 'P');
  s += ObjectLine("AREAOB", 100, 'A');
  s += ObjectLine("LINEOB", 101, 'L');
  s += ObjectLine("PNTOBJ", 102, 'P');
  s += ObjectLine("GROUPO", 104, 'C');
  s += ObjectLine("BEACON", 9, 'P');
  s += ObjectLine("BUOYLT", 20, 'P');
  s += ObjectLine("TOPMAR", 157, 'P');
  s += ObjectLine("SOUNDG", 147, 'P');
  s += ObjectLine("BUOYCA", 15, 'P');
  s += ObjectLine("BEACN6", 6, 'P');
  s += ObjectLine("BEACN7", 7, 'P');
  s += ObjectLine("BUOY18", 18, 'P');
  s += ObjectLine("SKIPPD", 35, 'P');
  s += ObjectLine("PNT146", 146, 'P');
  s += ObjectLine("PNT073", 73, 'P');
  s += ObjectLine("ZONING", 128, 'A');
  s += ObjectLine("NODE08", 408, 'P');
  s += ObjectLine("ROADPT", 132, 'L');
  return s;
}

DataAttribute Packing(uint16_t code, uint8_t bits) {
  DataAttribute a;
  a.code = code;
  a.valueBits = bits;
  a.countBits = 3;
  return a;
}

ObjectText ClassList(uint16_t code, std::vector<uint16_t> attributes) {
  ObjectText o;
  o.classCode = code;
  o.attributes = std::move(attributes);
  return o;
}

// Fixed six-bit codes for every character the tests' texts use.
std::vector<hufftest::Code> Table() {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,:._ |-&";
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

// A chain per edge: the converters only pass chain pointers on.
ChainRecord g_chains[64];
ChainRecord* FakeChain(int n) { return &g_chains[n]; }

class ConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConversion();
    ReleaseChart();
    SetMessageHook(nullptr);
    SetCheckMode(0);
    chartfix::WriteCatalogues(catalogues, kAttributeLines, ObjectLines());
    LoadChartDictionaries(chartfix::AttrPath(catalogues), chartfix::ObjPath(catalogues));
    ClearDataDictionary();
    DataDictionaryTables& d = DataDictionary();
    for (uint16_t code : {7, 20, 43, 59, 60, 61, 78, 85, 103, 105, 106, 116, 151, 231, 597, 598, 624, 625, 626,
                          627, 628, 629, 630, 633, 636, 645})
      d.attributes.push_back(Packing(code, 8));
    d.romAttributes = static_cast<uint16_t>(d.attributes.size());
    d.objectTexts.clear();
    const std::pair<uint16_t, std::vector<uint16_t>> lists[] = {
        {423, {633, 78}}, {100, {78, 597}}, {101, {78}}, {102, {78, 87}},
        {104, {78}},      {9, {78, 624, 625, 59, 60}}, {157, {78, 628}}};
    for (const auto& [cls, codes] : lists) d.objectTexts.push_back(ClassList(cls, codes));
    d.romObjects = static_cast<uint16_t>(d.objectTexts.size());
    ClearLanguages();
    AddLanguage("<EN>");
    hufftest::LoadTables(tables, Table(), Table());
    Settings.TidesFlag = 0;
    // The driver's check mode: any non-empty text passes the string checks.
    SetCheckMode(16);
    NewChart();
    SetChartExtent(0, 0, 32000, 32000);
  }
  void TearDown() override {
    ReleaseChart();
    ClearDataDictionary();
    ClearLanguages();
    ResetConversion();
  }

  ChartObject* Point(uint16_t cls, int16_t x, int16_t y) {
    EntityPoint p{{x, y, x, y, 0, 0}};
    EntityPoint* added = AddEntityPoint(p);
    return NewPointObject(cls, added);
  }
  // An area or line over new edges; flags per reference. Each edge gets a
  // chain in the cell with the given mark.
  ChartObject* Shape(uint16_t cls, uint8_t kind, std::vector<uint8_t> refFlags, uint8_t mark = 0,
                     uint32_t area = 0) {
    auto* o = new ChartObject{};
    o->classCode = cls;
    o->flags = kind;
    uint16_t i = 0;
    for (uint8_t f : refFlags) {
      auto* e = new Edge{};
      e->points = {EntityPoint{{0, 0, 0, 0, 0, 0}}, EntityPoint{{0, 0, 100, 100, 0, 0}}};
      AddEdge(e);
      cell.edgeChains[e] = ChainLink{FakeChain(chains++ % 64), mark, false};
      InsertEdgeRef(o, EdgeRef{e, f}, i++);
    }
    InsertObject(o);
    o->area = area;
    return o;
  }
  static void Text(ChartObject* o, uint16_t code, const std::string& t) { ASSERT_EQ(attrval::SetText(o, code, t), 1); }
  static void Num(ChartObject* o, uint16_t code, double v) { ASSERT_EQ(attrval::SetNumber(o, code, v), 1); }

  testutil::TempDir catalogues, tables;
  CellRecord cell;
  int chains = 0;
};

std::string Byte(uint8_t b) { return Bits(&b, 0, 8); }
// The bits the string coder writes for an 8-bit text.
std::string Compressed(const std::string& text) {
  std::vector<uint8_t> buffer(4096);
  uint32_t n = HuffmanCompressSentence(text, buffer.data(), 0, 4096 * 8);
  return Bits(buffer.data(), 0, n);
}

// The raster run's cell: after the frames are gone, one picture point.
TEST_F(ConversionTest, RasterPictureBecomesOnePointWithItsMultimediaRecord) {
  // A real JPEG tile, prepared by the palette tool stand-in.
  const DriverSettings saved = Settings;
  Settings.LevelLetter = "F";
  Settings.CellFactor = 1.0;
  Settings.ProgramFolder = std::string(NAVIMBRA_BIN) + "/";
  testutil::TempDir work;
  testutil::ScopedCwd cwd(work.path());
  plat::Bitmap bmp;
  plat::NewBitmap(48, 32, 200, 60, 20, &bmp);
  ASSERT_TRUE(plat::SaveJpeg(bmp, work / "N453000_E0091500.JPG", 85));
  std::string tileBytes;
  ASSERT_TRUE(plat::ReadFileBytes(work / "N453000_E0091500.JPG", &tileBytes));

  ChartObject* picture = Point(423, 16000, 16000);
  picture->flags |= 128;
  Text(picture, 87, "N453000_E0091500.JPG");
  Text(picture, 78, "0,0:1,1");
  // The cell's grid position comes from the chart loop's current cell.
  cell.column = 70;
  cell.row = 90;
  CurrentCell.column = 7;
  CurrentCell.row = 9;
  DispatchObject(7, *ChartPtr, cell);
  EXPECT_EQ(cell.column, 7u);
  EXPECT_EQ(cell.row, 9u);

  const ConversionState& s = Conversion();
  ASSERT_EQ(cell.points.size(), 1u);
  EXPECT_EQ(cell.points[0].classCode, 423);
  EXPECT_EQ(cell.points[0].dbIndex, 0u);
  EXPECT_EQ(cell.points[0].newRecord, 1);
  EXPECT_EQ(cell.Kind(kElem1D).size, 8u);
  EXPECT_EQ(cell.Kind(kElem1D).count, 1);
  int16_t sx = 0, sy = 0;
  ChartToScaleUnits(7, ChartPtr, 16000, 16000, sx, sy, 1);
  EXPECT_EQ(cell.points[0].x, sx);
  EXPECT_EQ(cell.points[0].y, sy);
  EXPECT_TRUE(cell.firstAreas.elements.empty());
  EXPECT_TRUE(cell.secondAreas.elements.empty());
  EXPECT_TRUE(s.multimediaPresent);
  EXPECT_TRUE(s.class423);
  EXPECT_TRUE(s.class446or423);
  EXPECT_FALSE(s.anticlutterPresent);
  EXPECT_EQ(s.nextDbIndex, 1u);
  EXPECT_EQ(s.dbListCount, 1u);

  ASSERT_EQ(s.multimedia.size(), 1u);
  const MultimediaEntry& m = s.multimedia.front();
  EXPECT_EQ(m.name, "N453000_E0091500.JPG");
  EXPECT_EQ(m.offset, 271u);
  EXPECT_EQ(m.kind, 2);
  EXPECT_EQ(m.dataSize, tileBytes.size());
  EXPECT_TRUE(m.image.palettes);
  EXPECT_EQ(m.descriptionSize, m.description.size());
  EXPECT_GT(m.descriptionSize, 0u);

  ASSERT_NE(cell.records, nullptr);
  const ElementRecord& r = *cell.records;
  EXPECT_EQ(r.codes, (std::vector<uint16_t>{633, 78}));
  EXPECT_EQ(r.column, 7);
  EXPECT_EQ(r.row, 9);
  EXPECT_EQ(r.anticlutter, 30);  // no attribute 597: level 15
  // Presence bits, then one reference to the entry at offset 271 (bytes in
  // memory order), then the name text.
  const std::string expected = "11" + Byte(1) + Byte(0x0F) + Byte(0x01) + Byte(0) + Byte(0) + Compressed("0,0:1,1");
  EXPECT_EQ(Bits(r.data.data(), 0, static_cast<uint32_t>(expected.size())), expected);
  EXPECT_EQ(r.dataSize, (expected.size() + 7) / 8 + 1);
  EXPECT_EQ(r.data.size(), r.dataSize);
  Settings = saved;
}

// The frames, when still in the chart: the class-81 frame of area 0 is a
// whole-cell area far from the cell's area and leaves no element; the
// class-217 frame of area 0 is exempt in the first list.
TEST_F(ConversionTest, FrameAreasAndPicture) {
  Shape(81, kKindArea, {0}, 1, 0);
  Shape(217, kKindArea, {0}, 1, 0);
  ChartObject* picture = Point(423, 100, 100);
  Text(picture, 87, "a.wl");
  DispatchObject(7, *ChartPtr, cell);
  EXPECT_EQ(cell.Kind(kElemBase2DC).count, 0);
  ASSERT_EQ(cell.Kind(kElem2DC).count, 1);
  EXPECT_EQ(cell.firstAreas.elements[0].classCode, 217);
  EXPECT_EQ(cell.Kind(kElem2DC).size, 3u * 0 + 8 + 1);
  EXPECT_EQ(cell.points.size(), 1u);
  // The two frames carry no encoded attribute: one shared record.
  EXPECT_EQ(cell.recordCount, 2u);
  EXPECT_EQ(Conversion().nextDbIndex, 2u);
}

TEST_F(ConversionTest, EqualAttributesShareARecordWithinOneCell) {
  auto named = [&](const char* name, int16_t x) {
    ChartObject* o = Point(102, x, x);
    Text(o, 78, name);
    return o;
  };
  named("X", 1);
  named("X", 2);
  named("Y", 3);
  DispatchObject(5, *ChartPtr, cell);
  ASSERT_EQ(cell.points.size(), 3u);
  std::vector<uint32_t> indices;
  for (const PointElement& p : cell.points) indices.push_back(p.dbIndex);
  // The chart orders its objects; X and X share, Y has its own.
  EXPECT_EQ(indices[0] == indices[1] || indices[1] == indices[2] || indices[0] == indices[2], true);
  EXPECT_EQ(cell.recordCount, 2u);
  uint32_t shares = 0;
  for (const ElementRecord* r = cell.records; r; r = r->next) shares += r->shareCount;
  EXPECT_EQ(shares, 1u);

  // The same object in another cell makes a record of its own there.
  ReleaseChart();
  NewChart();
  SetChartExtent(0, 0, 32000, 32000);
  CellRecord other;
  named("X", 1);
  DispatchObject(5, *ChartPtr, other);
  EXPECT_EQ(other.points[0].dbIndex, 2u);
  EXPECT_EQ(Conversion().cells.size(), 2u);
}

TEST_F(ConversionTest, AnticlutterKeepsRecordsApart) {
  ChartObject* a = Shape(100, kKindArea, {0}, 0, 5);
  ChartObject* b = Shape(100, kKindArea, {0}, 0, 5);
  Text(a, 78, "X");
  Text(b, 78, "X");
  Num(b, 597, 3);
  DispatchObject(5, *ChartPtr, cell);
  EXPECT_EQ(cell.recordCount, 2u);
  EXPECT_TRUE(Conversion().anticlutterPresent);
  std::vector<uint8_t> bytes;
  for (const ElementRecord* r = cell.records; r; r = r->next) bytes.push_back(r->anticlutter);
  std::sort(bytes.begin(), bytes.end());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 30}));
}

TEST(Anticlutter, Levels) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 15}, {1, 0}, {2, 0}, {3, 1}, {17, 15}};
  for (auto [v, level] : cases) EXPECT_EQ(AnticlutterLevel(v), level) << int(v);
  testutil::Outcome o = testutil::CaptureRun([] { AnticlutterLevel(18); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("Error: \n\nOlac > 17 !!!\n", 0), 0u) << o.out;
}

TEST_F(ConversionTest, VaNamesAddTheirFlagToTheAnticlutterByte) {
  ChartObject* o = Shape(100, kKindArea, {0}, 0, 5);
  Text(o, 78, "_VA_X");
  Num(o, 597, 1);
  DispatchObject(5, *ChartPtr, cell);
  ASSERT_NE(cell.records, nullptr);
  EXPECT_EQ(cell.records->anticlutter, 1);  // level 0, plus attribute 598
}

TEST_F(ConversionTest, ReefZoningNumber) {
  ChartObject* o = Shape(128, kKindArea, {0}, 0, 5);
  ASSERT_EQ(attrval::SetList(o, 43, {4, 2}), 1);
  Text(o, 78, "Park _va_great_barrier_reef_zoning_123");
  DispatchObject(5, *ChartPtr, cell);
  double v = 0;
  ASSERT_TRUE(attrval::GetNumber(o, 645, v));
  EXPECT_EQ(v, 123);
  ASSERT_TRUE(attrval::GetNumber(o, 598, v));
  EXPECT_EQ(v, 1);
}

TEST_F(ConversionTest, RoutingSkipsAndConverters) {
  Point(35, 1, 1);                        // skipped class
  Point(146, 2, 2);                       // class-146 point: skipped
  ChartObject* p73 = Point(73, 3, 3);     // class 73 with list 20 holding 5
  ASSERT_EQ(attrval::SetList(p73, 20, {1, 5}), 1);
  Point(408, 4, 4);                       // no element
  Point(102, 5, 5);                       // point element
  Shape(101, kKindLine, {0x3F, 0x31});    // line element
  Shape(100, kKindArea, {0}, 0, 5);       // first area list
  ChartObject* group = new ChartObject{};
  group->classCode = 104;
  group->flags = kKindGroup;
  InsertObject(group);
  ChartObject* member = Point(102, 6, 6);
  member->flags |= kFlagMember;
  member->group = group;
  group->members.push_back(member);
  DispatchObject(5, *ChartPtr, cell);

  EXPECT_EQ(cell.points.size(), 1u);
  ASSERT_EQ(cell.lines.size(), 1u);
  EXPECT_EQ(cell.lines[0].directions, (std::vector<uint8_t>{0x0F, 0x01}));
  EXPECT_EQ(cell.Kind(kElem2DO).size, 3u * 2 + 7);
  EXPECT_EQ(cell.Kind(kElem2DC).count, 1);
  ASSERT_EQ(cell.groups.size(), 1u);
  ASSERT_EQ(cell.groups[0].members.size(), 1u);
  int16_t sx = 0, sy = 0;
  ChartToScaleUnits(5, ChartPtr, 6, 6, sx, sy, 1);
  EXPECT_EQ(cell.groups[0].members[0].points, (std::vector<std::pair<int16_t, int16_t>>{{sx, sy}}));

  ChartObject line146 {};
  line146.classCode = 146;
  line146.flags = kKindLine;
  EXPECT_FALSE(IsSkippedObject(&line146));
  EXPECT_TRUE(UsesSecondAreaList(81));
  EXPECT_TRUE(UsesSecondAreaList(410));
  EXPECT_FALSE(UsesSecondAreaList(217));
}

TEST_F(ConversionTest, TiffReferences) {
  testutil::TempDir work;
  testutil::ScopedCwd cwd(work.path());
  struct Case {
    const char* name;
    bool png, jpg;
    const char* result;  // nullptr: removed
    const char* message;
  } cases[] = {
      {"a.TIFF", true, true, "a.PNG", "tiff image changed to png"},
      {"b.tiff", false, true, "b.JPG", "tiff image changed to jpg"},
      {"c.TIFF", false, false, nullptr, "the PICREP attrib has been deleted"},
      {"d.tif", false, false, nullptr, "the PICREB attrib has been deleted"},
      {"e.jpg", false, false, "e.jpg", nullptr},
  };
  for (const Case& c : cases) {
    std::string stem = std::string(c.name).substr(0, 1);
    if (c.png) testutil::WriteAll(work / (stem + ".PNG"), "x");
    if (c.jpg) testutil::WriteAll(work / (stem + ".JPG"), "x");
    ChartObject* o = Point(102, 1, 1);
    Text(o, 87, c.name);
    testing::internal::CaptureStdout();
    ReplaceTiffReference(o);
    std::string out = testing::internal::GetCapturedStdout();
    if (c.result)
      EXPECT_EQ(attrval::GetText(o, 87), c.result) << c.name;
    else
      EXPECT_EQ(FindAttr(o, 87), nullptr) << c.name;
    if (c.message)
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
  }
  EXPECT_EQ(Conversion().missingImages.size(), 2u);
}

TEST_F(ConversionTest, MultimediaEntriesAreSharedAndPlacedOneAfterAnother) {
  MultimediaEntry* a = AddMultimediaNames("t.wl");
  MultimediaEntry* b = AddMultimediaNames("u.wl&A DESC");
  EXPECT_EQ(AddMultimediaNames("t.wl&other"), a);
  EXPECT_EQ(a->offset, 271u);
  // Kind 4 (a sound) has no name or data in its picture record: a u32
  // length and the kind byte, so the next record starts 5 bytes on.
  EXPECT_EQ(a->kind, 4);
  EXPECT_TRUE(a->image.name.empty());
  EXPECT_EQ(b->offset, 271u + 4 + 1);
  EXPECT_EQ(Conversion().multimedia.size(), 2u);

  ChartObject* o = Point(102, 1, 1);
  Text(o, 87, "t.wl|v.wl&V");
  uint32_t db = 0;
  ConvertObjectAttributes(o, db, 5, cell);
  ASSERT_NE(cell.records, nullptr);
  EXPECT_EQ(cell.records->codes, (std::vector<uint16_t>{633}));
  const MultimediaEntry& v = Conversion().multimedia.back();
  // Presence bits "01" (78 absent, 87 present), count 2, both offsets.
  uint8_t off[4];
  std::memcpy(off, &v.offset, 4);
  const std::string expected = "01" + Byte(2) + Byte(0x0F) + Byte(1) + Byte(0) + Byte(0) + Byte(off[0]) +
                               Byte(off[1]) + Byte(off[2]) + Byte(off[3]);
  EXPECT_EQ(Bits(cell.records->data.data(), 0, static_cast<uint32_t>(expected.size())), expected);
}

TEST_F(ConversionTest, AreaChainsAndSizes) {
  // One outer and one inner reference.
  ChartObject* o = Shape(100, kKindArea, {0x3D, 0x3F}, 0, 5);
  o->refs[1].flags = 0x3F;  // flag 2: inner
  o->refs[0].flags = 0x3D;
  ConvertArea(5, cell, o, 1, 0);
  ASSERT_EQ(cell.Kind(kElem2DC).count, 1);
  const AreaElement& a = cell.firstAreas.elements[0];
  EXPECT_EQ(a.outerCount, 1);
  EXPECT_EQ(a.innerCount, 1);
  EXPECT_EQ(a.outerDirections, (std::vector<uint8_t>{0x2D}));
  EXPECT_EQ(a.innerDirections, (std::vector<uint8_t>{0x0F}));
  EXPECT_EQ(a.outerChains[0], cell.edgeChains[o->refs[0].edge].chain);
  EXPECT_EQ(cell.Kind(kElem2DC).size, 3u * 2 + 8);

  struct Case {
    uint16_t cls;
    bool hole, second;
    uint32_t area;
    bool kept;
  } cases[] = {
      {100, false, false, 0, false},         {100, false, false, 1024000000, true},
      {100, true, false, 0, true},           {217, false, false, 0, true},
      {217, false, true, 0, false},          {100, false, false, 1023000000, true},
  };
  for (const Case& c : cases) {
    CellElements fresh;
    std::swap(fresh.edgeChains, cell.edgeChains);
    std::vector<uint8_t> flags{0};
    if (c.hole) flags.push_back(2);
    ChartObject* b = Shape(c.cls, kKindArea, flags, 1, 0);
    b->area = c.area;
    fresh.edgeChains.insert(cell.edgeChains.begin(), cell.edgeChains.end());
    if (c.second)
      ConvertSecondListArea(5, fresh, b, 1, 0);
    else
      ConvertArea(5, fresh, b, 1, 0);
    const KindTotals& list = fresh.Kind(c.second ? kElemBase2DC : kElem2DC);
    EXPECT_EQ(list.count, c.kept ? 1 : 0) << c.cls << " " << c.area;
    EXPECT_EQ((c.second ? fresh.secondAreas : fresh.firstAreas).elements.size(), c.kept ? 1u : 0u);
    if (c.kept && !c.hole) {
      EXPECT_EQ(list.size, 8u + 1);  // border chain not counted, +1 border
    }
    std::swap(fresh.edgeChains, cell.edgeChains);
  }
}

TEST_F(ConversionTest, EdgeChainsFollowTheEdgeList) {
  Shape(100, kKindArea, {0, 0}, 0, 5);
  ChainRecord a, b, c;
  a.next = &b;
  b.border = 0;
  b.flags = 32;
  CellElements linked;
  LinkEdgeChains(*ChartPtr, &a, linked);
  const Edge* first = ChartPtr->edges;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(linked.edgeChains[first].chain, &a);
  EXPECT_EQ(linked.edgeChains[first].mark, 1);
  EXPECT_EQ(linked.edgeChains[first->next].chain, &b);
  EXPECT_TRUE(linked.edgeChains[first->next].flag32);
  b.next = &c;
  CellElements extra;
  testutil::Outcome o = testutil::CaptureRun([&] { LinkEdgeChains(*ChartPtr, &a, extra); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nERROR: the cell has more chains than edges\n", 0), 0u) << o.out;
}

TEST_F(ConversionTest, MoreThan255OuterChainsEndTheRunWithTheLog) {
  testutil::TempDir work;
  testutil::ScopedCwd cwd(work.path());
  Settings.BaseName = "EUR12345";
  cell.column = 1;
  cell.row = 1;
  ChartObject* ok = Shape(100, kKindArea, std::vector<uint8_t>(255, 0), 0, 5);
  ConvertArea(9, cell, ok, 1, 0);
  EXPECT_EQ(cell.firstAreas.elements.back().outerCount, 255);
  ChartObject* big = Shape(100, kKindArea, std::vector<uint8_t>(256, 0), 0, 5);
  testutil::Outcome o = testutil::CaptureRun([&] { ConvertArea(9, cell, big, 1, 0); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nERROR: num of outer chains for One Object >255\n", 0), 0u) << o.out;
  const std::string log = testutil::ReadAll(work / "EUR12345.255");
  EXPECT_EQ(log.rfind("Level: F, Coordinates (lat, lon): ", 0), 0u) << log;
  Settings.BaseName.clear();
}

TEST(Soundings, DepthCodes) {
  const std::pair<float, uint16_t> cases[] = {{0.05f, 0},     {12.34f, 123},  {3000.0f, 30000},
                                              {3000.5f, 35768}, {40000.0f, 65535}, {-2.0f, 0}};
  for (auto [depth, code] : cases) EXPECT_EQ(SoundingDepthCode(depth), code) << depth;
}

TEST_F(ConversionTest, SoundingRunsMakeOneSetEach) {
  // Same priority: the chart keeps them in insertion order.
  for (int i = 0; i < 3; ++i) Num(Point(147, static_cast<int16_t>(i), 0), 116, 10.0 + i);
  DispatchObject(5, *ChartPtr, cell);
  ASSERT_EQ(cell.soundings.size(), 1u);
  ASSERT_EQ(cell.soundings[0].entries.size(), 3u);
  std::vector<uint16_t> depths;
  for (const SoundingEntry& e : cell.soundings[0].entries) depths.push_back(e.depth);
  std::sort(depths.begin(), depths.end());
  EXPECT_EQ(depths, (std::vector<uint16_t>{100, 110, 120}));
  EXPECT_EQ(cell.soundings[0].entries[0].anticlutter, 15);
  EXPECT_TRUE(cell.points.empty());

  // Two runs of one chart: the second starts a set of its own.
  CellRecord other;
  ConvertSounding(5, *ChartPtr, other, ChartPtr->objects, true);
  ConvertSounding(5, *ChartPtr, other, ChartPtr->objects, false);
  ConvertSounding(5, *ChartPtr, other, ChartPtr->objects, true);
  ASSERT_EQ(other.soundings.size(), 2u);
  EXPECT_EQ(other.soundings[0].entries.size(), 2u);
  EXPECT_EQ(other.soundings[1].entries.size(), 1u);
}

TEST_F(ConversionTest, LongSoundingRunsGoOnInFurtherSetsWithoutEmptyOnes) {
  // A set counts its entries in 16 bits: 65535 per set, the rest in the
  // next one, and no set is left empty at the overflow.
  ChartObject* sounding = Point(147, 3, 4);
  Num(sounding, 116, 7.5);
  const struct {
    int points;
    std::vector<size_t> sizes;
  } cases[] = {
      {65535, {65535}},
      {65536, {65535, 1}},
      {2 * 65535 + 2, {65535, 65535, 2}},
  };
  for (const auto& c : cases) {
    CellElements run;
    for (int i = 0; i < c.points; ++i) ConvertSounding(5, *ChartPtr, run, sounding, i == 0);
    std::vector<size_t> sizes;
    for (const SoundingSet& set : run.soundings) sizes.push_back(set.entries.size());
    EXPECT_EQ(sizes, c.sizes) << c.points;
    EXPECT_EQ(run.soundings.back().entries.back().depth, 75);
  }
}

TEST_F(ConversionTest, NavigationAidDescriptions) {
  ChartObject* beacon = Point(9, 10, 10);
  ASSERT_EQ(attrval::SetList(beacon, 60, {3}), 1);
  Text(beacon, 78, "Function of notice mark: (2)|Orientation: 45|Colour: (1,11)|Keep me");
  DescribeNavigationAid(beacon);
  double v = 0;
  ASSERT_TRUE(attrval::GetNumber(beacon, 625, v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(attrval::GetNumber(beacon, 85, v));
  EXPECT_EQ(v, 45);
  EXPECT_EQ(attrval::GetList(beacon, 59), (std::vector<uint8_t>{1, 11}));
  EXPECT_EQ(FindAttr(beacon, 60), nullptr);
  EXPECT_EQ(attrval::GetText(beacon, 78), "Keep me");
  ASSERT_TRUE(attrval::GetNumber(beacon, 624, v));
  EXPECT_EQ(v, 1);

  ChartObject* plain = Point(9, 20, 20);
  Text(plain, 78, "Just a name|Orientation:");
  DescribeNavigationAid(plain);
  EXPECT_EQ(attrval::GetText(plain, 78), "Just a name|Orientation:");
  EXPECT_EQ(FindAttr(plain, 624), nullptr);

  ChartObject* buoy = Point(20, 30, 30);
  Text(buoy, 78, "BEACON (3)");
  DescribeNavigationAid(buoy);
  ASSERT_TRUE(attrval::GetNumber(buoy, 636, v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(FindAttr(buoy, 78), nullptr);  // nothing left of the name
  EXPECT_EQ(Conversion().describedAids, 2u);

  // Topmarks on the described beacon's point link to it.
  ChartObject* top = Point(157, 10, 10);
  Text(top, 78, "Topmark shape: (5)");
  DescribeNavigationAid(top);
  LinkTopmark(top, *ChartPtr);
  ASSERT_TRUE(attrval::GetNumber(top, 628, v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(attrval::GetNumber(top, 106, v));
  EXPECT_EQ(v, 5);
  ChartObject* onBuoy = Point(157, 30, 30);
  Num(onBuoy, 624, 1);
  LinkTopmark(onBuoy, *ChartPtr);
  ASSERT_TRUE(attrval::GetNumber(onBuoy, 628, v));
  EXPECT_EQ(v, 3);
  ChartObject* alone = Point(157, 99, 99);
  Num(alone, 628, 4);
  LinkTopmark(alone, *ChartPtr);
  EXPECT_EQ(FindAttr(alone, 628), nullptr);
}

TEST(SymbolCodes, FirstByteKeepsOnlyTheVariantDigits) {
  const struct {
    const char* name;
    uint8_t byte0;
  } cases[] = {{"A0000", 1}, {"B0300", 1}, {"A0101", 5}, {"A1102", 9}, {"A0112", 10}, {"A0122", 11}, {"A0113", 14}};
  for (const auto& c : cases) EXPECT_EQ(SymbolCodeByte0(c.name[3], c.name[4]), c.byte0) << c.name;
}

TEST_F(ConversionTest, SymbolCodesOfBuoys) {
  // Class 15: no shape gives shape 4; category 2 gives A0413 and the colours
  // of pattern 8 (BYB).
  ChartObject* cardinal = Point(15, 1, 1);
  Num(cardinal, 7, 2);
  EXPECT_TRUE(ComputeSymbolCode(cardinal));
  std::string code = attrval::GetText(cardinal, 231);
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(code[0]), SymbolCodeByte0('1', '3'));
  EXPECT_EQ(static_cast<uint8_t>(code[1]), 8);
  EXPECT_EQ(attrval::GetList(cardinal, 60), (std::vector<uint8_t>{8}));

  // A one-colour buoy (pattern 3, red): A0401.
  ChartObject* red = Point(15, 2, 2);
  ASSERT_EQ(attrval::SetList(red, 60, {3}), 1);
  EXPECT_TRUE(ComputeSymbolCode(red));
  code = attrval::GetText(red, 231);
  EXPECT_EQ(static_cast<uint8_t>(code[0]), 5);
  EXPECT_EQ(static_cast<uint8_t>(code[1]), 3);
  EXPECT_EQ(attrval::GetList(red, 60), (std::vector<uint8_t>{3}));  // kept

  // No colour: the base name, and colours that match no row give 2.
  ChartObject* bare = Point(15, 3, 3);
  EXPECT_TRUE(ComputeSymbolCode(bare));
  code = attrval::GetText(bare, 231);
  EXPECT_EQ(static_cast<uint8_t>(code[0]), 1);
  EXPECT_EQ(static_cast<uint8_t>(code[1]), 2);

  ChartObject* other = Point(102, 4, 4);
  EXPECT_FALSE(ComputeSymbolCode(other));
  EXPECT_EQ(FindAttr(other, 231), nullptr);
}

// One F cell through the cell passes: frames, an area, a line, a point, a
// run of two soundings and a road part become chains, elements, a road part
// and shared database records of the cell record.
TEST_F(ConversionTest, CellChartCarriesItsElementsChainsRoadPartsAndRecords) {
  constexpr int kLevel = 9;
  constexpr uint32_t kColumn = 11356, kRow = 7531;
  InitLevelGrid();
  ReleaseLevelList();
  ResetCartridgeOutput();
  ResetChainImport();
  ResetRoadNetwork();
  ReleaseChart();
  PrepareChart(kLevel, kColumn, kRow);
  // The chart's Mercator grid size, so that points convert to their own
  // places in the cell's grids (the raster cells leave it 0).
  ChartPtr->sizeX = ChartPtr->maxMercX - ChartPtr->minMercX;
  ChartPtr->sizeY = ChartPtr->maxMercY - ChartPtr->minMercY;
  // Edge points carry their chart position in all three word pairs (the
  // level-9 reduction reads words 4-5).
  auto edge = [](std::vector<std::pair<int16_t, int16_t>> points) {
    auto* e = new Edge{};
    for (auto [x, y] : points) e->points.push_back(EntityPoint{{x, y, x, y, x, y}});
    AddEdge(e);
    return e;
  };
  auto shape = [](uint16_t cls, uint8_t kind, Edge* e) {
    auto* o = new ChartObject{};
    o->classCode = cls;
    o->flags = kind;
    InsertObject(o);
    InsertEdgeRef(o, EdgeRef{e, 0}, 0);
    return o;
  };
  Edge* areaEdge = edge({{4000, 4000}, {8000, 4000}, {8000, 8000}, {4000, 8000}, {4000, 4000}});
  Edge* lineEdge = edge({{10000, 10000}, {20000, 12000}});
  Edge* roadEdge = edge({{12000, 3000}, {13000, 6000}, {14000, 9000}});
  Text(shape(100, kKindArea, areaEdge), 78, "A");
  Text(shape(101, kKindLine, lineEdge), 78, "L");
  shape(132, kKindLine, roadEdge);
  Text(Point(102, 16000, 16000), 78, "P");
  Num(Point(147, 1000, 1000), 116, 12.5);
  Num(Point(147, 2000, 2000), 116, 3.0);

  // The grid position comes from the chart loop's current cell.
  CurrentCell = CurrentCellPosition{0, kColumn, kRow};
  ProcessCellLevels(kLevel, 0, ChartPtr);
  ASSERT_NE(Cartridge.levelList, nullptr);
  ASSERT_NE(Cartridge.levelList->nodes, nullptr);
  CellRecord* cell = Cartridge.levelList->nodes->records;
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->column, kColumn);
  EXPECT_EQ(cell->row, kRow);
  EXPECT_EQ(cell->level, kLevel);
  EXPECT_EQ(cell->framesRemoved, 1);

  // One chain per edge that is left (the frames' edges went with them), in
  // the order of the chart's edge list; the edge table leads from each edge
  // to its chain.
  std::vector<ChainRecord*> chains;
  uint32_t chainBytes = 0;
  for (ChainRecord* c = cell->chains; c; c = c->next) {
    chains.push_back(c);
    chainBytes += c->length;
  }
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(cell->chainCount, 3);
  EXPECT_EQ(Cartridge.chainByteCount, chainBytes);
  size_t i = 0;
  for (const Edge* e = ChartPtr->edges; e; e = e->next) EXPECT_EQ(cell->edgeChains.at(e).chain, chains.at(i++));
  ChainRecord* areaChain = cell->edgeChains.at(areaEdge).chain;
  ChainRecord* lineChain = cell->edgeChains.at(lineEdge).chain;
  ChainRecord* roadChain = cell->edgeChains.at(roadEdge).chain;

  // Elements of every kind, with their counts and writer sizes.
  ASSERT_EQ(cell->firstAreas.elements.size(), 1u);
  EXPECT_EQ(cell->firstAreas.elements[0].outerChains, (std::vector<ChainRecord*>{areaChain}));
  EXPECT_EQ(cell->Kind(kElem2DC).count, 1);
  EXPECT_EQ(cell->Kind(kElem2DC).size, 3u * 1 + 8);
  ASSERT_EQ(cell->lines.size(), 1u);
  EXPECT_EQ(cell->lines[0].chains, (std::vector<ChainRecord*>{lineChain}));
  EXPECT_EQ(cell->Kind(kElem2DO).size, 3u * 1 + 7);
  ASSERT_EQ(cell->points.size(), 1u);
  EXPECT_EQ(cell->points[0].classCode, 102);
  EXPECT_EQ(cell->Kind(kElem1D).size, 8u);
  ASSERT_EQ(cell->soundings.size(), 1u);
  ASSERT_EQ(cell->soundings[0].entries.size(), 2u);
  EXPECT_EQ(cell->soundings[0].entries[0].depth, 125);
  EXPECT_EQ(cell->Kind(kElemPointList).count, 1);
  EXPECT_EQ(cell->Kind(kElemPointList).size, 5u + 5 * 2);

  // The level-9 class-132 line is a road part on its chain, with the
  // chain's ends as its ends.
  ASSERT_EQ(cell->roads.count, 1u);
  const ElementGraphPart* road = cell->roads.first;
  EXPECT_EQ(road->chain, roadChain);
  EXPECT_EQ(road->cell, cell);
  EXPECT_EQ(road->startX, roadChain->firstX);
  EXPECT_EQ(road->startY, roadChain->firstY);
  EXPECT_EQ(road->endX, roadChain->lastX);
  EXPECT_EQ(road->endY, roadChain->lastY);
  // The edge runs north-east from (12000, 3000) to (14000, 9000) of 32000.
  EXPECT_NEAR(road->startY, cell->scaleHeightUnits * 3000.0 / 32000, 2);
  EXPECT_NEAR(road->endY, cell->scaleHeightUnits * 9000.0 / 32000, 2);
  EXPECT_NEAR(road->endX, cell->scaleWidthUnits * 14000.0 / 32000, 2);
  EXPECT_TRUE(cell->lines.size() == 1 && RoadNetwork.graph.size() == 1);

  // Records: "A", "L" and "P" have their own; the soundings and the road
  // part carry no listed attribute and share one.
  EXPECT_EQ(cell->recordCount, 4u);
  uint32_t bytes = 0, shares = 0;
  for (const ElementRecord* r = cell->records; r; r = r->next) {
    bytes += r->dataSize + 1;
    shares += r->shareCount;
    EXPECT_EQ(r->column, kColumn);
    EXPECT_EQ(r->row, kRow);
  }
  EXPECT_EQ(shares, 2u);
  EXPECT_EQ(Cartridge.databaseByteCount, bytes);
  EXPECT_EQ(Conversion().cells, (std::vector<CellElements*>{cell}));
  ReleaseLevelList();
  ResetRoadNetwork();
}

// An object whose geometry kind no element holds ends the run; a point set
// keeps its record and says that it has no element.
TEST_F(ConversionTest, GeometryWithoutAnElementIsNeverDroppedSilently) {
  auto* set = new ChartObject{};
  set->classCode = 102;
  set->flags = kKindPointSet;
  InsertObject(set);
  testutil::Outcome o = testutil::CaptureRun([&] { DispatchObject(5, *ChartPtr, cell); });
  EXPECT_FALSE(o.exited());
  EXPECT_EQ(o.out, "\nWARNING: point set object of class 102 has no element in the cartridge\n");
  EXPECT_EQ(cell.recordCount, 1u);

  ReleaseChart();
  NewChart();
  auto* odd = new ChartObject{};
  odd->classCode = 102;
  odd->flags = 3;
  InsertObject(odd);
  CellRecord other;
  o = testutil::CaptureRun([&] { DispatchObject(5, *ChartPtr, other); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nERROR: object of class 102 has geometry kind 3, which no element of the cartridge holds\n", 0),
            0u)
      << o.out;
}

// The records of each cell, larger first by share count, column, row and
// size; equal records keep their order. The DB pointer table then lays them
// out cell after cell.
TEST_F(ConversionTest, RecordsAreSortedForTheWriterAndGetTheirPointers) {
  struct Rec {
    uint16_t shares, column, row, size;
  };
  const struct Case {
    std::vector<Rec> records;  // in creation order
    std::vector<int> sorted;   // creation indices in sorted order
  } cases[] = {
      {{{0, 1, 1, 5}}, {0}},
      {{{0, 1, 1, 5}, {2, 1, 1, 3}, {1, 1, 1, 9}}, {1, 2, 0}},
      {{{1, 1, 1, 3}, {1, 1, 1, 7}, {1, 1, 1, 5}}, {1, 2, 0}},
      {{{0, 1, 1, 4}, {0, 2, 1, 4}, {0, 1, 3, 4}}, {1, 2, 0}},
      {{{0, 1, 1, 4}, {0, 1, 1, 4}, {0, 1, 1, 4}}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    ResetConversion();
    ConversionState& s = Conversion();
    CellElements slot;
    std::vector<ElementRecord*> made;
    for (const Rec& r : c.records) {
      s.recordStore.emplace_back();
      ElementRecord* e = &s.recordStore.back();
      e->shareCount = r.shares;
      e->column = r.column;
      e->row = r.row;
      e->dataSize = r.size;
      e->dbIndex = s.nextDbIndex++;
      if (slot.recordTail) slot.recordTail->next = e;
      else slot.records = e;
      slot.recordTail = e;
      made.push_back(e);
    }
    s.cells.push_back(&slot);
    testutil::Outcome o = testutil::CaptureRun([] { ReSortWrkDBList(); });
    EXPECT_EQ(o.out, "Sorting DB Pointers...Done\n");
    std::vector<int> order;
    for (ElementRecord* r = slot.records; r; r = r->next)
      order.push_back(static_cast<int>(std::find(made.begin(), made.end(), r) - made.begin()));
    EXPECT_EQ(order, c.sorted);
    EXPECT_EQ(slot.recordTail, made[c.sorted.back()]);

    // Pointers: file offset plus one, each record taking its size plus one.
    BuildWrkDBList(1000);
    uint32_t offset = 1000;
    for (int i : c.sorted) {
      EXPECT_EQ(WrkDBList()[made[i]->dbIndex].pointer, offset + 1);
      EXPECT_EQ(WrkDBList()[made[i]->dbIndex].record, made[i]);
      offset += made[i]->dataSize + 1u;
    }
  }
  ResetConversion();
}

TEST_F(ConversionTest, SymbolColoursFromTheRememberedFrameAttribute) {
  // Nothing remembered yet: the colour is the pattern row alone.
  ChartObject* early = Point(9, 1, 1);
  EXPECT_TRUE(ComputeSymbolCode(early));
  EXPECT_EQ(attrval::GetList(early, 60), (std::vector<uint8_t>{2}));

  // A class-217 object's attribute 84 is remembered for the objects after it.
  ChartObject* frame = Point(217, 0, 0);
  ASSERT_EQ(attrval::SetList(frame, 84, {1, 11}), 1);
  EXPECT_TRUE(ComputeSymbolCode(frame));
  EXPECT_EQ(FindAttr(frame, 231), nullptr);

  const struct {
    uint16_t cls;
    int category;  // attribute of the builder's category, 0 for none
    uint16_t categoryCode;
    std::vector<uint8_t> colour;
  } cases[] = {
      // Classes 7, 9, 18 and 20 whose code matched no colour row (2) take
      // the remembered colours after the row.
      {9, 0, 0, {2, 1, 11}},
      {18, 0, 0, {2, 1, 11}},
      {20, 0, 0, {2, 1, 11}},
      {7, 0, 0, {2, 1, 11}},
      // A category row (BYB, row 8) is no 2: the row alone.
      {18, 2, 24, {8}},
      // Other classes never take them.
      {15, 0, 0, {2}},
      {6, 0, 0, {2}},
  };
  for (const auto& c : cases) {
    ChartObject* o = Point(c.cls, 5, 5);
    if (c.category) Num(o, c.categoryCode, c.category);
    EXPECT_TRUE(ComputeSymbolCode(o)) << c.cls;
    EXPECT_EQ(attrval::GetList(o, 60), c.colour) << c.cls;
    const std::string code = attrval::GetText(o, 231);
    ASSERT_EQ(code.size(), 2u) << c.cls;
    EXPECT_EQ(static_cast<uint8_t>(code[1]), c.colour[0]) << c.cls;
  }

  // An object with a colour of its own keeps it.
  ChartObject* coloured = Point(9, 6, 6);
  ASSERT_EQ(attrval::SetList(coloured, 60, {9}), 1);
  EXPECT_TRUE(ComputeSymbolCode(coloured));
  EXPECT_EQ(attrval::GetList(coloured, 60), (std::vector<uint8_t>{9}));

  // A later class-217 object without attribute 84 forgets the colours.
  EXPECT_TRUE(ComputeSymbolCode(Point(217, 0, 0)));
  ChartObject* late = Point(20, 7, 7);
  EXPECT_TRUE(ComputeSymbolCode(late));
  EXPECT_EQ(attrval::GetList(late, 60), (std::vector<uint8_t>{2}));
}

}  // namespace
