/*
 * Exercises the in-memory chart model through its free functions: attribute records on objects
 * (set, read back with scaling and range checks, delete), the order of the object list, entity
 * points, edges and their nodes, groups and point sets, the guards on counters that would wrap,
 * and the latitude/longitude to grid conversions. Every test uses the ChartModel fixture, so
 * helpers such as MakeEdge and MakeAreaOrLine write straight into the chart behind ChartPtr. Paths
 * that end the run are executed inside CaptureRun, which reports the exit code and printed text.
 * SetMessageHook(chartfix::Record) sends messages into Texts() where a test compares them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "chart_fixture.h"
#include "platform/tests/capture.h"

using chartfix::ChartTest;
using chartfix::Texts;
using testutil::CaptureRun;

namespace {

// Fixture that runs the base setup, loads chartfix's fixture data only for the first test in the
// process, then opens a chart with NewChart. OneChartAtATime shows that a second NewChart without
// ReleaseChart ends the run, so a test that wants another chart must release the current one
// first.
class ChartModel : public ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    // Function-local static, shared by every test of this fixture, so LoadFixture runs once per
    // process rather than once per test.
    static bool loaded = false;
    if (!loaded) chartfix::LoadFixture(), loaded = true;
    NewChart();
  }
};

// Builds an entity point whose six words are x, y, x again, y again and two zeros.
// EntityPointsKeepTheirObjects reads words 2 and 3 as the caller's coordinates after word 0 has
// been rewritten.
EntityPoint Pt(int16_t x, int16_t y) { return EntityPoint{{x, y, x, y, 0, 0}}; }

// Allocates an object that is not yet linked into the chart. The kind byte goes straight into
// flags, which in other tests also carries kFlagMember, and later kFlagOwnAttrs. A test that never
// inserts the object deletes it itself.
ChartObject* NewObject(uint16_t cls, uint8_t kind) {
  auto* o = new ChartObject{};
  o->classCode = cls;
  o->flags = kind;
  return o;
}

// An edge through the given points, added to the chart.
Edge* MakeEdge(std::initializer_list<EntityPoint> points) {
  auto* e = new Edge{};
  e->points = points;
  // AddEdge counts the edge in numEdges and gives it the bounding box that EdgesNodesAndReferences
  // checks.
  AddEdge(e);
  return e;
}

// An area or line object over the edges, inserted into the chart.
ChartObject* MakeAreaOrLine(uint16_t cls, uint8_t kind, std::initializer_list<EdgeRef> refs) {
  ChartObject* o = NewObject(cls, kind);
  uint16_t i = 0;
  // Each reference goes in at the next position 0, 1, 2 and so on, so the references keep the
  // order they were given.
  for (const EdgeRef& r : refs) InsertEdgeRef(o, r, i++);
  // Insertion comes last, after the references are complete; ObjectOrder reads the area values
  // only after this call.
  InsertObject(o);
  return o;
}

// Walks the chart's singly linked object list from its head, giving the order that InsertObject
// produced.
std::vector<ChartObject*> ObjectList() {
  std::vector<ChartObject*> out;
  for (ChartObject* o = ChartPtr->objects; o; o = o->next) out.push_back(o);
  return out;
}

// Builds a complex-text value: the three leading bytes, then the text and its terminator. For
// example, Cmplx("xyz") is 7 bytes, so with 2 code bytes its record is the 9 bytes that the code
// 16 row expects.
std::vector<uint8_t> Cmplx(const char* text) {
  std::vector<uint8_t> v = {7, 8, 9};
  std::string s(text);
  v.insert(v.end(), s.begin(), s.end());
  v.push_back(0);
  return v;
}

}  // namespace

// Each row sets one code on an empty area and checks four things: the record FindAttr returns, its
// size, the bytes GetAttr writes back and GetAttr's return value.
TEST_F(ChartModel, AttributesRoundTripByType) {
  ChartObject* o = MakeAreaOrLine(100, kKindArea, {});
  struct Row {
    uint16_t code;
    std::vector<uint8_t> value;
    // Counts the 2 code bytes: a float that code 11 keeps as 2 bytes gives 4, and a 4-byte long
    // gives 6.
    size_t recordSize;
    std::vector<uint8_t> stored;  // value bytes as stored
    std::vector<uint8_t> read;    // bytes GetAttr writes
    // GetAttr's return value: for code 10 it is the stored byte itself (7 here), and for every
    // other row it is 1.
    uint8_t result;
  };
  auto f32 = [](float f) {
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &f, 4);
    return v;
  };
  auto i32 = [](int32_t l) {
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &l, 4);
    return v;
  };
  // Worked values: code 11 keeps tenths in 16 bits, so 12.34 * 10 + 0.49 = 123.89 truncates to 123
  // and reads as 12.3. Code 13 stores 182.895 as 182.9, and code 14 stores the value times 9.8 and
  // divides by 9.8 on reading. The text "ab" for code 15 needs 2 + 3 = 5 bytes.
  Row rows[] = {
      {10, {7}, 3, {7}, {7}, 7},
      {11, f32(12.34f), 4, {123, 0}, f32(12.3f), 1},
      // -14.51 * 10 + 0.49 = -144.61, truncated toward zero: -144.
      {11, f32(-14.51f), 4, {0x70, 0xFF}, f32(-14.4f), 1},
      {12, i32(-5), 6, i32(-5), i32(-5), 1},
      {13, f32(182.895f), 6, f32(182.9f), f32(182.9f), 1},
      {14, f32(10.0f), 6, f32(10.0f * 9.8f), f32(10.0f * 9.8f / 9.8f), 1},
      {15, {'a', 'b', 0}, 5, {'a', 'b', 0}, {'a', 'b', 0}, 1},
      {16, Cmplx("xyz"), 9, Cmplx("xyz"), Cmplx("xyz"), 1},
      {17, {3, 1, 5, 2}, 6, {3, 1, 5, 2}, {3, 1, 5, 2}, 1},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(SetAttr(o, r.code, r.value.data()), 1) << r.code;
    const uint8_t* rec = FindAttr(o, r.code);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(AttrRecordSize(r.code, r.value.data()), r.recordSize) << r.code;
    // rec + 2 skips the record's two code bytes, so only the stored value is compared.
    EXPECT_EQ(std::vector<uint8_t>(rec + 2, rec + r.recordSize), r.stored) << r.code;
    // Prefilled with 0xEE, so only the bytes GetAttr actually wrote can match r.read.
    std::vector<uint8_t> buf(64, 0xEE);
    EXPECT_EQ(GetAttr(o, r.code, buf.data(), buf.size()), r.result) << r.code;
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + r.read.size()), r.read) << r.code;
  }
  // Setting the same numeric attribute again overwrites in place; a text moves
  // to the end of the block.
  EXPECT_EQ(o->numAttrs, 8);
  // Eight distinct codes were set, because code 11 was set twice. Text code 15 was the sixth of
  // them, after codes 10 to 14, at index 5.
  EXPECT_EQ(AttrIndex(o, 15), 5);
  const char other[] = "longer text";
  ASSERT_EQ(SetAttr(o, 15, other), 1);
  EXPECT_EQ(o->numAttrs, 8);
  // Index 7 is the last of the 8: the new text was appended, the old record removed, and codes 16
  // and 17 moved down one place.
  EXPECT_EQ(AttrIndex(o, 15), 7);
  // The size computed by walking the records must equal the block's length, so moving the text
  // left no gap and no stale bytes.
  EXPECT_EQ(AttrBlockSize(o->numAttrs, o->attrs.data()), o->attrs.size());
  // The flag marks that the object holds its own attribute block. Deleting every code below clears
  // it again and empties attrs.
  EXPECT_TRUE(o->flags & kFlagOwnAttrs);
  for (uint16_t code : {10, 11, 12, 13, 14, 16, 17, 15}) DelAttr(o, code);
  EXPECT_EQ(o->numAttrs, 0);
  EXPECT_TRUE(o->attrs.empty());
  EXPECT_FALSE(o->flags & kFlagOwnAttrs);
  DelAttr(o, 15);  // absent: nothing changes
  EXPECT_EQ(o->numAttrs, 0);
}

// A stored byte value of 0 reads back as absent (GetAttr returns 0 and writes 0), and texts longer
// than the caller's buffer are cut to fit it.
TEST_F(ChartModel, ByteZeroReadsAsAbsentAndTextsAreBounded) {
  ChartObject* o = MakeAreaOrLine(100, kKindArea, {});
  EXPECT_EQ(GetAttr(o, 10, nullptr, 0), 0);  // absent
  uint8_t zero = 0;
  // 0 is outside 1-20: only stored through the record itself.
  uint8_t* rec = AppendAttr(o, 10, 3);
  rec[2] = zero;
  uint8_t out = 0xEE;
  // Check mode 1 turns range failures into warnings, and the hook would record them in Texts().
  SetCheckMode(1);
  SetMessageHook(chartfix::Record);
  EXPECT_EQ(GetAttr(o, 10, &out, 1), 0);
  EXPECT_EQ(out, 0);
  rec = AppendAttr(o, 75, 3);
  rec[2] = 0;
  Texts().clear();
  EXPECT_EQ(GetAttr(o, 75, &out, 1), 0);
  EXPECT_TRUE(Texts().empty());  // code 75 with 0 returns before the range check

  std::string longText(300, 'q');
  ASSERT_EQ(SetAttr(o, 15, longText.c_str()), 1);
  char small[10];
  // The 300-character text is cut to 9 characters plus its terminator to fit the 10-byte buffer.
  EXPECT_EQ(GetAttr(o, 15, small, sizeof small), 1);
  EXPECT_STREQ(small, "qqqqqqqqq");
  std::vector<uint8_t> cmplx = Cmplx(longText.c_str());
  ASSERT_EQ(SetAttr(o, 16, cmplx.data()), 1);
  Texts().clear();
  uint8_t cbuf[6];
  // The 6-byte buffer keeps the three leading bytes, two text characters and a terminator. The
  // warning gives the full length, 300, against the 198 maximum.
  EXPECT_EQ(GetAttr(o, 16, cbuf, sizeof cbuf), 1);
  EXPECT_EQ(std::vector<uint8_t>(cbuf, cbuf + 6), (std::vector<uint8_t>{7, 8, 9, 'q', 'q', 0}));
  EXPECT_EQ(Texts(), std::vector<std::string>{"WARNING: Size of text string =300 >(198=Max).\n"});
  Texts().clear();
  // An empty complex text reads back without any warning.
  ASSERT_EQ(SetAttr(o, 16, Cmplx("").data()), 1);
  EXPECT_EQ(GetAttr(o, 16, cbuf, sizeof cbuf), 1);
  EXPECT_TRUE(Texts().empty());
}

// Under check mode 16, SetAttr refuses each bad value: it returns 0, stores nothing and sends one
// warning to the hook.
TEST_F(ChartModel, RefusedValuesWarnAndStoreNothing) {
  ChartObject* o = MakeAreaOrLine(100, kKindArea, {});
  SetMessageHook(chartfix::Record);
  SetCheckMode(16);
  // Allowed-list and string-checker failures always warn and refuse.
  EXPECT_EQ(SetAttr(o, 151, "x"), 0);
  // A second object, of class 102, takes the date attribute; its refusal leaves this object
  // without attributes as well.
  ChartObject* p = MakeAreaOrLine(102, kKindArea, {});
  EXPECT_EQ(SetAttr(p, 19, "20210101"), 0);
  // An empty string is refused as an illegal STRING value rather than stored.
  EXPECT_EQ(SetAttr(o, 15, ""), 0);
  EXPECT_EQ(o->numAttrs, 0);
  EXPECT_EQ(p->numAttrs, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "WARNING: TestAttr: attribute CSCALE not allowed for AREAOB.\n",
                         "WARNING: TestAttr: illegal value for attribute DATEAT (20210101).\n",
                         "WARNING: TestAttr: illegal value for attribute STRING ().\n"}));
}

// Calls TestAttr on each bad class, code or value twice. In check mode 0 it prints the ERROR text
// with a trailing bell and exits with 1. In check mode 1 it prints the WARNING text, returns 0 and
// carries on. The two texts differ in small details such as the final period or space, so both are
// listed in full.
TEST_F(ChartModel, TestAttrFailuresEndTheRunOrWarnInCheckMode) {
  float big = 5000.5f;
  int32_t low = -6;
  uint8_t emptyList[] = {0};
  // The first byte is taken as the value count: {0} has no values, and {2, 1, 6} has two values, 1
  // and 6, where 6 is the one rejected.
  uint8_t badList[] = {2, 1, 6};
  uint8_t byte0 = 0;
  struct Case {
    uint16_t cls, code;
    const void* value;
    const char* fatal;
    const char* warning;
  } cases[] = {
      {0, 10, &byte0, "ERROR: TestAttr: illegal value for object label 0\n",
       "WARNING: TestAttr: illegal value for object label 0.\n"},
      {3000, 10, &byte0, "ERROR: TestAttr: illegal value for object label 3000\n",
       "WARNING: TestAttr: illegal value for object label 3000.\n"},
      {100, 3000, &byte0, "ERROR: TestAttr: illegal value for attribute code 3000\n",
       "WARNING: TestAttr: illegal value for attribute code 3000 \n"},
      {105, 10, &byte0, "ERROR: TestAttr: object NOGEOM not implemented.\n",
       "WARNING: TestAttr: object NOGEOM not implemented.\n"},
      {100, 10, &byte0, "ERROR: TestAttr: illegal value for attribute BYTEAT = 0.\n",
       "WARNING: TestAttr: illegal value for attribute BYTEAT = 0.\n"},
      {100, 11, &big, "ERROR: TestAttr: illegal value for Attribute WORDAT = 5000.500000.\n",
       "WARNING: TestAttr: illegal value for Attribute WORDAT = 5000.500000.\n"},
      {100, 12, &low, "ERROR: TestAttr: illegal value for attribute LONGAT = -6.\n",
       "WARNING: TestAttr: illegal value for attribute LONGAT = -6.\n"},
      {100, 17, emptyList, "ERROR: TestAttr: no values for list attribute LISTAT.\n",
       "WARNING: TestAttr: no values for list attribute LISTAT.\n"},
      {100, 17, badList, "ERROR: TestAttr: illegal value for attribute LISTAT = 6.\n",
       "WARNING: TestAttr: illegal value for attribute LISTAT = 6.\n"},
  };
  for (const Case& c : cases) {
    // The mode is set again for each case, because the second half of the previous case switched
    // it to 1.
    SetCheckMode(0);
    auto fatal = CaptureRun([&] { TestAttr(c.cls, c.code, c.value); });
    EXPECT_EQ(fatal.exitCode, 1) << c.fatal;
    EXPECT_EQ(fatal.out, std::string(c.fatal) + "\a");
    SetCheckMode(1);
    int result = -1;
    auto warned = CaptureRun([&] { result = TestAttr(c.cls, c.code, c.value); });
    EXPECT_FALSE(warned.exited()) << c.warning;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(warned.out, c.warning);
  }
  // "aNotUsed" is never storable, whatever the check mode.
  auto notUsed = CaptureRun([&] { TestAttr(100, 21, &byte0); });
  EXPECT_EQ(notUsed.exitCode, 1);
  EXPECT_EQ(notUsed.out, "ERROR: TestAttr: Attribute(NOTUSE) not implemented.\n\a");
}

// Values written with AppendAttr skip SetAttr's checks, so GetAttr range-checks them. A bad long
// ends the run, a bad float only warns in mode 1 and is still returned, and code 11's stored word
// is shown in tenths: -2000 prints as -200.
TEST_F(ChartModel, GetAttrRangeChecksOnStoredValues) {
  ChartObject* o = MakeAreaOrLine(100, kKindArea, {});
  uint8_t* rec = AppendAttr(o, 12, 6);
  int32_t v = -100;
  std::memcpy(rec + 2, &v, 4);
  // Check mode 1 is not yet set at this point, and the long -100 ends the run.
  auto o1 = CaptureRun([&] { GetAttr(o, 12, nullptr, 0); });
  EXPECT_EQ(o1.out, "ERROR: Illegal long attribute.\n\a");
  rec = AppendAttr(o, 13, 6);
  float f = 2000;
  std::memcpy(rec + 2, &f, 4);
  SetCheckMode(1);
  float out = 0;
  auto o2 = CaptureRun([&] { EXPECT_EQ(GetAttr(o, 13, &out, 4), 1); });
  EXPECT_EQ(o2.out, "WARNING: AREAOB FLOATA = 2000.000000 illegal.\n");
  EXPECT_EQ(out, 2000.0f);  // returned all the same
  rec = AppendAttr(o, 11, 4);
  int16_t w = -2000;
  std::memcpy(rec + 2, &w, 2);
  auto o3 = CaptureRun([&] { GetAttr(o, 11, &out, 4); });
  EXPECT_EQ(o3.out, "WARNING: Illegal word10 attribute  AREAOB WORDAT value -200.000000.\n");
}

// Checks the list order InsertObject keeps. Areas come first, by area as an unsigned number from
// the largest down, and the class 106 area follows the class 100 areas despite its name. Then come
// the line, the class 103 point before the class 102 point, and finally the group.
TEST_F(ChartModel, ObjectOrder) {
  Edge* big = MakeEdge({Pt(0, 0), Pt(0, 100), Pt(100, 100), Pt(100, 0), Pt(0, 0)});
  Edge* small = MakeEdge({Pt(0, 0), Pt(0, 10), Pt(10, 10), Pt(10, 0), Pt(0, 0)});
  AddEntityPoint(Pt(5, 5));
  // Both point objects share the single entity point at index 0.
  ChartObject* point = NewPointObject(102, &ChartPtr->points[0]);
  ChartObject* lowPoint = NewPointObject(103, &ChartPtr->points[0]);
  ChartObject* line = MakeAreaOrLine(101, kKindLine, {{small, 0}});
  ChartObject* smallArea = MakeAreaOrLine(100, kKindArea, {{small, 0}});
  ChartObject* bigArea = MakeAreaOrLine(100, kKindArea, {{big, 0}});
  // A ring walked the other way has a negative area: as an unsigned number it
  // is larger than every positive one and goes first.
  ChartObject* reversed = MakeAreaOrLine(100, kKindArea, {{small, kRefBackwards}});
  ChartObject* highPriority = MakeAreaOrLine(106, kKindArea, {{big, 0}});
  ChartObject* group = NewObject(104, kKindGroup);
  InsertObject(group);
  // 100 × 100 = 10000 for the big square, and 10 × 10 = 100 for the small one.
  EXPECT_EQ(bigArea->area, 10000u);
  EXPECT_EQ(smallArea->area, 100u);
  // -100 as uint32_t is 4294967196.
  EXPECT_EQ(reversed->area, static_cast<uint32_t>(-100));
  EXPECT_EQ(ObjectList(), (std::vector<ChartObject*>{reversed, bigArea, smallArea, highPriority, line, lowPoint,
                                                     point, group}));
  // FindObjectPtr takes a zero-based position in the list. With 8 objects, position 8 is past the
  // end and ends the run.
  EXPECT_EQ(FindObjectPtr(0), reversed);
  EXPECT_EQ(FindObjectPtr(7), group);
  auto o = CaptureRun([] { FindObjectPtr(8); });
  EXPECT_EQ(o.out, "ERROR: Error in FindObjectPtr.\n\a");

  // Same kind, priority, area and class: more attributes first, then values.
  ChartObject* a = MakeAreaOrLine(102, kKindPoint, {});
  ChartObject* b = MakeAreaOrLine(102, kKindPoint, {});
  uint8_t one = 1, two = 2;
  SetAttr(a, 10, &two);
  SetAttr(b, 10, &one);
  int32_t l = 7;
  EXPECT_EQ(CompareObjectAttrs(a, b), 1);   // a's value is larger
  EXPECT_EQ(CompareObjectAttrs(b, a), -1);
  SetAttr(a, 12, &l);
  // Two attributes against one decides the comparison (-1) before any value is looked at.
  EXPECT_EQ(CompareObjectAttrs(a, b), -1);  // more attributes
  // ObjectPrecedes agrees with CompareObjectAttrs returning -1: a goes before b.
  EXPECT_TRUE(ObjectPrecedes(a, b));
  EXPECT_FALSE(ObjectPrecedes(b, a));

  // Check-mode bit 8 puts new plain objects at the front.
  SetCheckMode(8);
  ChartObject* front = MakeAreaOrLine(103, kKindPoint, {});
  EXPECT_EQ(ChartPtr->objects, front);
}

// Each row builds two records of one code, with 2 little-endian code bytes then the value, and
// checks the sign that CompareAttrValues returns.
TEST_F(ChartModel, AttributeValueComparison) {
  auto rec = [](uint16_t code, std::vector<uint8_t> value) {
    std::vector<uint8_t> r = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    r.insert(r.end(), value.begin(), value.end());
    return r;
  };
  struct Row {
    uint16_t code;
    std::vector<uint8_t> a, b;
    int result;
  } rows[] = {
      {11, {121, 0}, {129, 0}, 0},       // 12 and 12 after the division by 10
      {11, {0x18, 0xFC}, {10, 0}, 1},    // -1000 stored, compared unsigned
      {12, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, -1},
      {16, {9, 9, 9, 'a', 0}, {0, 0, 0, 'b', 0}, -1},
      {15, {'z', 0}, {'a', 'a', 0}, -1},  // the shorter record first
      {15, {'b', 0}, {'a', 0}, 1},
      {17, {2, 1, 3}, {2, 1, 3}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(CompareAttrValues(rec(r.code, r.a).data(), rec(r.code, r.b).data(), r.code), r.result) << r.code;
}

// Objects reach their entity point through a position into the chart's point array. The checks
// show that ObjectPoint still finds each object's coordinates after a point is removed and after
// the array grows.
TEST_F(ChartModel, EntityPointsKeepTheirObjects) {
  AddEntityPoint(Pt(10, 11));
  AddEntityPoint(Pt(20, 21));
  AddEntityPoint(Pt(30, 31));
  std::vector<ChartObject*> objs;
  for (int i = 0; i < 3; ++i) objs.push_back(NewPointObject(102, &ChartPtr->points[i]));
  EXPECT_EQ(ChartPtr->points[0].w[0], 0);  // positions rewritten
  EXPECT_EQ(ChartPtr->points[2].w[0], 30);  // the newest keeps the caller's word 0
  // Removing the middle point leaves 2 points. objs[0] and objs[2] still see their own
  // coordinates, 10 and 30.
  DelEntityPoint(&ChartPtr->points[1]);
  EXPECT_EQ(ChartPtr->numPoints, 2);
  EXPECT_EQ(ObjectPoint(objs[0])->w[2], 10);
  EXPECT_EQ(ObjectPoint(objs[2])->w[2], 30);
  AddEntityPoint(Pt(40, 41));  // reallocation keeps them too
  EXPECT_EQ(ObjectPoint(objs[2])->w[3], 31);
  // FindEntityPointNo gives a point's array index. A point outside the array ends the run, and the
  // message includes its X and Y.
  EXPECT_EQ(FindEntityPointNo(&ChartPtr->points[2]), 2);
  EntityPoint outside = Pt(1, 2);
  auto o = CaptureRun([&] { FindEntityPointNo(&outside); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find(" X=1 Y=2.\n"), std::string::npos) << o.out;
  // PointsDiffer compares selected words: a change in word 3 makes two points differ, but a change
  // in word 5 does not.
  EXPECT_EQ(PointsDiffer(Pt(1, 2), Pt(1, 2)), 0);
  EntityPoint p = Pt(1, 2);
  p.w[3] = 9;
  EXPECT_EQ(PointsDiffer(Pt(1, 2), p), 1);
  p = Pt(1, 2);
  p.w[5] = 9;
  EXPECT_EQ(PointsDiffer(Pt(1, 2), p), 0);

  // A point shared by two objects stays until the second goes.
  ChartObject* twin = NewPointObject(103, ObjectPoint(objs[0]));
  DelObject(objs[0]);
  // objs[0] is gone, but twin still uses the point, so all 3 points remain.
  EXPECT_EQ(ChartPtr->numPoints, 3);
  DelObject(twin);
  EXPECT_EQ(ChartPtr->numPoints, 2);
  EXPECT_EQ(ObjectPoint(objs[2])->w[2], 30);
}

// An object whose entity point was deleted before it (here the array's last
// point, so its position lies past the array) ends the run with the lookup's
// message when it is deleted; a group whose first member's point is gone
// does the same.
TEST_F(ChartModel, DeletingAnObjectWhosePointIsGoneEndsTheRun) {
  AddEntityPoint(Pt(10, 11));
  ChartObject* keep = NewPointObject(102, &ChartPtr->points[0]);
  AddEntityPoint(Pt(20, 21));
  ChartObject* gone = NewPointObject(102, &ChartPtr->points[1]);
  DelEntityPoint(&ChartPtr->points[1]);
  auto o = CaptureRun([&] { DelObject(gone); });
  EXPECT_EQ(o.exitCode, 1);
  // OffSet=1 is the position gone held; the message shows X and Y as 0.
  EXPECT_EQ(o.out, "ERROR: Error in FindEntityPointNo OffSet=1 X=0 Y=0.\n\a");
  EXPECT_EQ(ChartPtr->numPoints, 1);
  // The failed delete left keep's point at index 0 untouched.
  EXPECT_EQ(ObjectPoint(keep)->w[2], 10);

  ChartObject* group = NewObject(104, kKindGroup);
  // A member built by hand, with refCount 1 and pointIndex 5, a position this chart never had.
  ChartObject* member = NewObject(102, kKindPoint | kFlagMember);
  member->refCount = 1;
  member->pointIndex = 5;
  member->group = group;
  group->members.push_back(member);
  InsertObject(group);
  o = CaptureRun([&] { DelObject(group); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ERROR: Error in FindEntityPointNo OffSet=5 X=0 Y=0.\n\a");

  // A null point is reported with OffSet=-1.
  o = CaptureRun([&] { FindEntityPointNo(nullptr); });
  EXPECT_EQ(o.out, "ERROR: Error in FindEntityPointNo OffSet=-1 X=0 Y=0.\n\a");
}

TEST_F(ChartModel, EdgesNodesAndReferences) {
  Edge* lone = MakeEdge({Pt(5, -3), Pt(-2, 8), Pt(4, 4)});
  EXPECT_EQ(ChartPtr->numEdges, 1);
  // The box spans every point of the edge: x from -2 to 5, and y from -3 to 8.
  EXPECT_EQ(lone->minX, -2);
  EXPECT_EQ(lone->maxX, 5);
  EXPECT_EQ(lone->minY, -3);
  EXPECT_EQ(lone->maxY, 8);
  EXPECT_EQ(ChartPtr->nodes, nullptr);  // no node list until one is started
  FreeEdge(lone);
  EXPECT_EQ(ChartPtr->numEdges, 0);

  // Starts the node list. After this, each added edge registers its first and last points as
  // nodes.
  InsertNode(3, 3);
  Edge* e = MakeEdge({Pt(5, -3), Pt(-2, 8), Pt(4, 4)});
  Edge* f = MakeEdge({Pt(1, 1), Pt(3, 3)});
  Edge* g = MakeEdge({Pt(3, 3), Pt(1, 2)});
  using NodeRow = std::tuple<int, int, int>;
  auto nodeRows = [] {
    std::vector<NodeRow> rows;
    for (Node* n = ChartPtr->nodes; n; n = n->next) rows.emplace_back(n->x, n->y, n->uses);
    return rows;
  };
  // Nodes are kept sorted by x, then y, and uses counts each registration. (3, 3) has 3 uses: one
  // from InsertNode, one from f's end and one from g's start. e's middle point (-2, 8) is not a
  // node.
  EXPECT_EQ(nodeRows(), (std::vector<NodeRow>{{1, 1, 1}, {1, 2, 1}, {3, 3, 3}, {4, 4, 1}, {5, -3, 1}}));
  // Freeing g drops (1, 2), whose count reached 0, and lowers (3, 3) to 2.
  FreeEdge(g);
  EXPECT_EQ(nodeRows(), (std::vector<NodeRow>{{1, 1, 1}, {3, 3, 2}, {4, 4, 1}, {5, -3, 1}}));
  SetMessageHook(chartfix::Record);
  // A missing node first warns, then ends the run; both texts reach the hook.
  auto o = CaptureRun([] { DelNode(7, 7); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"WARNING: Delete node not found.\n",
                                               "ERROR: Error In DelNode(x=7 y=7).\n"}));

  ChartObject* line = NewObject(101, kKindLine);
  // Inserting at position 0 shifts the existing references up, so line ends with f, then e flagged
  // 4, then e.
  InsertEdgeRef(line, {e, 0}, 0);
  InsertEdgeRef(line, {f, 0}, 0);
  InsertEdgeRef(line, {e, 4}, 1);
  ASSERT_EQ(line->refCount, 3);
  EXPECT_EQ(line->refs[0].edge, f);
  EXPECT_EQ(line->refs[1].flags, 4);
  // Removing position 0 shifts the rest down, so the flagged e is now first.
  RemoveEdgeRef(line, 0);
  EXPECT_EQ(line->refCount, 2);
  EXPECT_EQ(line->refs[0].edge, e);
  InsertObject(line);
  ChartObject* other = MakeAreaOrLine(101, kKindLine, {{f, 0}});
  InsertEdgeRef(line, {f, 0}, 2);
  // The edge twice in one object counts once; f is shared with another object.
  DelObject(line);
  // Deleting line frees e, which no other object uses, and keeps f, which other still holds.
  EXPECT_EQ(ChartPtr->numEdges, 1);
  EXPECT_EQ(ChartPtr->edges, f);
  DelObject(other);
  EXPECT_EQ(ChartPtr->numEdges, 0);
  EXPECT_EQ(ChartPtr->numObjects, 0);
  // Only the node from InsertNode is left, with its single use.
  EXPECT_EQ(nodeRows(), (std::vector<NodeRow>{{3, 3, 1}}));
}

// 65535 references fill the 16-bit refCount, and one more insert ends the run.
TEST_F(ChartModel, EdgeReferenceLimit) {
  Edge* e = MakeEdge({Pt(0, 0), Pt(1, 1)});
  ChartObject* line = NewObject(101, kKindLine);
  for (int i = 0; i < 65535; ++i) InsertEdgeRef(line, {e, 0}, static_cast<uint16_t>(i));
  EXPECT_EQ(line->refCount, 65535);
  auto o = CaptureRun([&] { InsertEdgeRef(line, {e, 0}, 0); });
  EXPECT_EQ(o.out, "ERROR: 64k problems with pointers.\n\a");
  // line was never inserted, so the test frees it itself.
  delete line;
}

TEST_F(ChartModel, GroupsAndPointSets) {
  AddEntityPoint(Pt(1, 1));
  ChartObject* group = NewObject(104, kKindGroup);
  std::vector<ChartObject*> members;
  for (int i = 0; i < 3; ++i) {
    // Each member is marked kFlagMember, points back to the group and shares entity point 0.
    ChartObject* m = NewObject(102, kKindPoint | kFlagMember);
    m->refCount = 1;
    m->pointIndex = 0;
    m->group = group;
    group->members.push_back(m);
    InsertObject(m);
  }
  InsertObject(group);
  // One member leaves its group first.
  DelObject(group->members[1]);
  EXPECT_EQ(group->members.size(), 2u);
  EXPECT_EQ(ChartPtr->numPoints, 1);  // still used by the other members
  DelObject(group);  // frees the members, then their point
  EXPECT_EQ(ChartPtr->numObjects, 0);
  EXPECT_EQ(ChartPtr->numPoints, 0);
  EXPECT_EQ(ChartPtr->objects, nullptr);

  // A point set linked into the chart by hand as its only set. Deleting its object unlinks the set
  // and sets the count back to 0.
  auto* ps = new PointSet{};
  ps->data = {1, 2, 3};
  ChartPtr->pointSets = ps;
  ChartPtr->numPointSets = 1;
  ChartObject* set = NewObject(102, kKindPointSet);
  set->pointSet = ps;
  InsertObject(set);
  DelObject(set);
  EXPECT_EQ(ChartPtr->pointSets, nullptr);
  EXPECT_EQ(ChartPtr->numPointSets, 0);

  ChartObject* lone = NewObject(104, kKindGroup);
  ChartObject* stranger = NewObject(102, kKindPoint);
  // DelObjPtr ends the run when the object is not among the group's members.
  auto o = CaptureRun([&] { DelObjPtr(stranger, lone); });
  EXPECT_EQ(o.out, "ERROR: Error in DelObjPtr.\n\a");
  // A kind value of 3 is refused by DelObject, which ends the run.
  ChartObject* odd = NewObject(102, 3);
  o = CaptureRun([&] { DelObject(odd); });
  EXPECT_EQ(o.out, "ERROR: Error In DelObject.\n\a");
  delete lone;
  delete stranger;
  delete odd;
}

// Sets the chart's Mercator box to one arc-minute square from 45.5 N 9.25 E over a 32000 grid.
// LatLonToChart must map the corners and points inside the square onto the grid, and clamp points
// outside it to the nearest corner.
TEST_F(ChartModel, GridConversions) {
  double minY, minX, maxY, maxX;
  LatLonToMercator(45.5, 9.25, minY, minX);
  LatLonToMercator(45.5 + 1 / 60.0, 9.25 + 1 / 60.0, maxY, maxX);
  ChartPtr->minMercY = minY, ChartPtr->minMercX = minX, ChartPtr->maxMercY = maxY, ChartPtr->maxMercX = maxX;
  SetChartExtent(0, 0, 32000, 32000);
  EXPECT_EQ(ChartPtr->width, 32000);
  // Half a minute east of the west edge lands halfway across: 32000 / 2 = 16000.
  struct Row {
    double lat, lon;
    int16_t x, y;
  } rows[] = {
      {45.5, 9.25, 0, 0},
      {45.5 + 1 / 60.0, 9.25 + 1 / 60.0, 32000, 32000},
      {44.0, 8.0, 0, 0},            // clamped to the south-west corner
      {50.0, 12.0, 32000, 32000},   // and to the north-east one
      {45.5, 9.25 + 0.5 / 60.0, 16000, 0},
  };
  for (const Row& r : rows) {
    int16_t x, y;
    LatLonToChart(r.lat, r.lon, x, y);
    EXPECT_EQ(x, r.x) << r.lat << " " << r.lon;
    EXPECT_EQ(y, r.y) << r.lat << " " << r.lon;
  }
  // A grid past 16 bits is held at its ends.
  SetChartExtent(-32768, -32768, 32767, 32767);
  // With minX at 30000, the north-east corner would fall past 32767, so x is held at 32767.
  ChartPtr->minX = 30000;
  int16_t x, y;
  LatLonToChart(50.0, 12.0, x, y);
  EXPECT_EQ(x, 32767);
  // Without size fields ChartToMercator gives the origin.
  ChartPtr->originX = 1000.5, ChartPtr->originY = -20.25;
  double mx, my;
  ChartToMercator(500, 700, mx, my);
  EXPECT_EQ(mx, 1000.5);
  EXPECT_EQ(my, -20.25);
  SetChartExtent(0, 0, 100, 200);
  ChartPtr->sizeX = 50, ChartPtr->sizeY = 100;
  // 1000.5 + 50 × 50 / 100 = 1025.5 and -20.25 + 100 × 100 / 200 = 29.75: each grid coordinate is
  // scaled by size over extent.
  ChartToMercator(50, 100, mx, my);
  EXPECT_EQ(mx, 1025.5);
  EXPECT_EQ(my, 29.75);
  // With the explicit pair (50, 100), the offsets from the origin are exactly 50 and 100.
  ChartToMercatorScaled(50, 100, 50, 100, mx, my);
  EXPECT_EQ(mx, 1050.5);
  EXPECT_EQ(my, 79.75);
}

TEST_F(ChartModel, OneChartAtATime) {
  auto o = CaptureRun([] { NewChart(); });
  EXPECT_EQ(o.out, "ERROR: Chart already loaded.\n\a");
  ReleaseChart();
  NewChart();
  EXPECT_EQ(ChartPtr->numObjects, 0);
}

TEST_F(ChartModel, LargeChartBuiltAndReleased) {
  // Three charts of 10,000 objects in turn, as the chart loop builds one per
  // cell: each is released before the next (the sanitizer build checks that
  // nothing leaks).
  for (int round = 0; round < 3; ++round) {
    ReleaseChart();
    NewChart();
    for (int i = 0; i < 100; ++i) {
      // Triangles of growing size, so the 100 areas all differ.
      Edge* e = MakeEdge({Pt(0, 0), Pt(0, static_cast<int16_t>(i + 1)), Pt(static_cast<int16_t>(i + 1), 0), Pt(0, 0)});
      ChartObject* a = MakeAreaOrLine(100, kKindArea, {{e, 0}});
      const char text[] = "area";
      SetAttr(a, 15, text);
    }
    AddEntityPoint(Pt(1, 1));
    int32_t v = 0;
    for (int i = 0; i < 9900; ++i) {
      // 9900 point objects share entity point 0, with long values running from 1000 down to 1 and
      // repeating.
      ChartObject* p = NewPointObject(102, &ChartPtr->points[0]);
      v = 1000 - i % 1000;
      SetAttr(p, 12, &v);
    }
    EXPECT_EQ(ChartPtr->numObjects, 10000);
  }
}

// Each counter stops one short of wrapping: 255 attributes, and 65535 objects, edges or points.
// The next add ends the run.
TEST_F(ChartModel, CountersThatWouldWrapEndTheRun) {
  ChartObject* o = MakeAreaOrLine(100, kKindArea, {});
  for (int i = 0; i < 255; ++i) AppendAttr(o, 10, 3);
  auto r = CaptureRun([&] { AppendAttr(o, 10, 3); });
  EXPECT_EQ(r.out, "ERROR: Too many attributes on object 100.\n\a");
  // The refused append left the count at 255.
  EXPECT_EQ(o->numAttrs, 255);

  // The counters are set straight to their limit instead of filling the chart, then restored so
  // the release at the end sees consistent counts.
  ChartPtr->numObjects = 65535;
  ChartObject* extra = NewObject(102, kKindPoint);
  r = CaptureRun([&] { InsertObject(extra); });
  EXPECT_EQ(r.out, "ERROR: Too many objects in the chart.\n\a");
  delete extra;
  ChartPtr->numObjects = 1;
  ChartPtr->numEdges = 65535;
  Edge* e = new Edge{};
  r = CaptureRun([&] { AddEdge(e); });
  EXPECT_EQ(r.out, "ERROR: Too many edges in the chart.\n\a");
  ChartPtr->numEdges = 0;
  delete e;
  ChartPtr->numPoints = 65535;
  r = CaptureRun([] { AddEntityPoint(Pt(0, 0)); });
  EXPECT_EQ(r.out, "ERROR: Too many entity points in the chart.\n\a");
  ChartPtr->numPoints = 0;
}

TEST_F(ChartModel, FrameSquareAreaAndTheSnapInEveryUnit) {
  Edge* frame = MakeEdge({Pt(0, 0), Pt(0, 32000), Pt(32000, 32000), Pt(32000, 0), Pt(0, 0)});
  ChartObject* area = MakeAreaOrLine(100, kKindArea, {{frame, 0}, {frame, kRefInnerStart}});
  // 32000 × 32000 = 1024000000, counted once.
  EXPECT_EQ(ObjectArea(area), 1024000000.0);  // the inner ring after flag 2 is not counted
  EXPECT_EQ(area->area, 1024000000u);
  for (uint16_t code : {13, 14}) {  // metres, and tons shown for kilonewtons stored
    float in = 182.9f, out = 0;
    ASSERT_EQ(SetAttr(area, code, &in), 1);
    EXPECT_EQ(GetAttr(area, code, &out, sizeof out), 1);
    EXPECT_EQ(out, 182.9f) << code;
  }
}

// The chart's box runs from 179.5 E across the meridian to 179.5 W, so longitudes change sign
// inside it.
TEST_F(ChartModel, GridAcrossThe180thMeridian) {
  double y0, x0, y1, x1;
  LatLonToMercator(10, 179.5, y0, x0);
  LatLonToMercator(11, -179.5, y1, x1);
  ChartPtr->minMercY = y0, ChartPtr->minMercX = x0, ChartPtr->maxMercY = y1, ChartPtr->maxMercX = x1;
  SetChartExtent(0, 0, 1000, 1000);
  int16_t x, y;
  LatLonToChart(10.5, 179.0, x, y);  // positive, west of the chart: its west edge
  EXPECT_EQ(x, 0);
  LatLonToChart(10.5, -179.0, x, y);  // negative, east of the chart: its east edge
  EXPECT_EQ(x, 1000);
}
