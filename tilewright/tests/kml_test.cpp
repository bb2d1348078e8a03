// The KML ground-overlay reader and its choice of overlays.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fixtures.h"
#include "kml.h"
#include "platform/tests/failing_calls.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

void SetLevel(char level) {
  ResetTilewrightState();
  if (level == 'G') Tw.CellSizeG = 1.0 / 3;
  else Tw.CellSize = level == 'F' ? 1 : level == 'D' ? 10 : 100;
}

// An image file of the given pixel size (only its header is read here).
void Image(const testutil::TempDir& dir, const std::string& name, int w, int h) {
  plat::Bitmap b;
  plat::NewBitmap(w, h, 90, 90, 90, &b);
  fs::create_directories(fs::path(dir / name).parent_path());
  ASSERT_TRUE(plat::SaveJpeg(b, dir / name, 50));
}

TEST(ReadKml, BoxAndQuadOverlaysAreRead) {
  SetLevel('F');
  testutil::TempDir dir;
  Image(dir, "files/a.jpg", 8, 60);
  Image(dir, "b.jpg", 8, 60);
  fixtures::Overlay box{"files/a.jpg", 45.5, 45.25, 9.75, 9.5};
  fixtures::Overlay quad{"b.jpg", -10.25, -10.5, -20.5, -20.75};
  quad.quad = true;
  testutil::WriteAll(dir / "doc.kml", fixtures::Kml({box, quad}));
  std::vector<kmltile> table;
  ASSERT_EQ(ReadKML_data(dir.path(), table), 1);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].count, 2);
  EXPECT_EQ(table[0].href, "files\\a.jpg");
  EXPECT_DOUBLE_EQ(table[0].north, 45.5);
  EXPECT_DOUBLE_EQ(table[0].south, 45.25);
  EXPECT_DOUBLE_EQ(table[0].east, 9.75);
  EXPECT_DOUBLE_EQ(table[0].west, 9.5);
  EXPECT_DOUBLE_EQ(table[1].north, -10.25);
  EXPECT_DOUBLE_EQ(table[1].south, -10.5);
  EXPECT_DOUBLE_EQ(table[1].east, -20.5);
  EXPECT_DOUBLE_EQ(table[1].west, -20.75);
  EXPECT_EQ(table[0].use + table[1].use, 2);  // no drawOrder: all used
  EXPECT_FALSE(fs::exists(dir / "doc.kml"));  // read once, then deleted
}

TEST(ReadKml, ResultCodes) {
  // The KML lies in "in"; a picture "a.jpg" lies beside that folder too.
  // hrefs are URLs written in XML: references and %-escapes are decoded,
  // and what they decode to must name a picture inside the folder.
  struct Case {
    const char* what;
    fixtures::Overlay overlay;
    int expected;
  } cases[] = {
      {"rotated", {"a.jpg", 45.5, 45.25, 9.75, 9.5, -1000000, 15}, 7},
      {"online", {"http://example.org/a.jpg", 45.5, 45.25, 9.75, 9.5}, 5},
      {"online over https", {"https://example.org/a.jpg", 45.5, 45.25, 9.75, 9.5}, 5},
      {"online, the scheme in capitals", {"HTTP://example.org/a.jpg", 45.5, 45.25, 9.75, 9.5}, 5},
      {"online, the scheme in mixed case", {"hTtPs://example.org/a.jpg", 45.5, 45.25, 9.75, 9.5}, 5},
      {"missing image", {"nothere.jpg", 45.5, 45.25, 9.75, 9.5}, 2},
      {"not an image", {"text.jpg", 45.5, 45.25, 9.75, 9.5}, 3},
      {"parent step", {"../a.jpg", 45.5, 45.25, 9.75, 9.5}, 0},
      {"absolute", {"/etc/passwd", 45.5, 45.25, 9.75, 9.5}, 0},
      {"drive", {"C:/a.jpg", 45.5, 45.25, 9.75, 9.5}, 0},
      {"empty box", {"a.jpg", 45.5, 45.5, 9.75, 9.5}, 0},
      {"plain", {"a.jpg", 45.5, 45.25, 9.75, 9.5}, 1},
      {"escaped blank", {"my%20map.jpg", 45.5, 45.25, 9.75, 9.5}, 1},
      {"a per cent sign that escapes nothing", {"100%.jpg", 45.5, 45.25, 9.75, 9.5}, 1},
      {"escaped parent step", {"%2e%2e%2fa.jpg", 45.5, 45.25, 9.75, 9.5}, 0},
      {"escaped NUL", {"a.jpg%00.png", 45.5, 45.25, 9.75, 9.5}, 0},
      {"ampersand", {"a&amp;b.jpg", 45.5, 45.25, 9.75, 9.5}, 1},
      {"code point past U+FFFF", {"&#x1F5FA;.jpg", 45.5, 45.25, 9.75, 9.5}, 1},
      {"code point past U+10FFFF", {"&#4294967361;.jpg", 45.5, 45.25, 9.75, 9.5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLevel('F');
    testutil::TempDir dir;
    // A reference wrapped round to "A" would find "in/a.jpg".
    for (const char* name : {"a.jpg", "in/a.jpg", "in/my map.jpg", "in/100%.jpg", "in/a&b.jpg", "in/\xF0\x9F\x97\xBA.jpg"})
      Image(dir, name, 8, 60);
    testutil::WriteAll(dir / "in/text.jpg", "no picture here");
    testutil::WriteAll(dir / "in/doc.kml", fixtures::Kml({c.overlay}));
    std::vector<kmltile> table;
    EXPECT_EQ(ReadKML_data(dir / "in", table), c.expected);
  }
  // No KML, or a KML without overlays: nothing to tile.
  testutil::TempDir dir;
  std::vector<kmltile> table;
  EXPECT_EQ(ReadKML_data(dir.path(), table), 0);
  testutil::WriteAll(dir / "doc.kml", fixtures::Kml({}));
  EXPECT_EQ(ReadKML_data(dir.path(), table), 0);
}

// A KML declared ISO-8859-1 is read as ISO-8859-1 (byte 0x80 is U+0080),
// one declared windows-1252 by that code page (0x80 is the euro sign): the
// picture named is the one whose UTF-8 name holds that character.
TEST(ReadKml, SingleByteEncodingsAreReadInTheirOwnTable) {
  const struct {
    const char* encoding;
    const char* picture;
  } cases[] = {
      {"ISO-8859-1", "caf\xC3\xA9\xC2\x80.jpg"},
      {"latin1", "caf\xC3\xA9\xC2\x80.jpg"},
      {"windows-1252", "caf\xC3\xA9\xE2\x82\xAC.jpg"},
      {"cp1252", "caf\xC3\xA9\xE2\x82\xAC.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    SetLevel('F');
    testutil::TempDir dir;
    Image(dir, c.picture, 8, 60);
    std::string kml = fixtures::Kml({{"caf\xE9\x80.jpg", 45.5, 45.25, 9.75, 9.5}});
    kml.replace(kml.find("UTF-8"), 5, c.encoding);
    testutil::WriteAll(dir / "doc.kml", kml);
    std::vector<kmltile> table;
    EXPECT_EQ(ReadKML_data(dir.path(), table), 1);
  }
}

TEST(ReadKml, TooManyOverlaysAndOverLongHrefsAreRefused) {
  SetLevel('F');
  testutil::TempDir dir;
  Image(dir, "a.jpg", 8, 60);
  std::vector<fixtures::Overlay> many(1001, fixtures::Overlay{"a.jpg", 45.5, 45.25, 9.75, 9.5});
  testutil::WriteAll(dir / "doc.kml", fixtures::Kml(many));
  std::vector<kmltile> table;
  // The limit is said: a refusal without a tile says nothing by itself.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadKML_data(dir.path(), table), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Attention: the KML holds more than 1000 ground overlays, the most a map is cut from: nothing is tiled\n");
  many.resize(1000);
  testutil::WriteAll(dir / "doc.kml", fixtures::Kml(many));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadKML_data(dir.path(), table), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(table[0].count, 1000);

  std::string longName(600, 'x');
  testutil::WriteAll(dir / "doc.kml", fixtures::Kml({{longName + ".jpg", 45.5, 45.25, 9.75, 9.5}}));
  EXPECT_EQ(ReadKML_data(dir.path(), table), 0);
}

TEST(ReadKml, OnlyTheLastKmlListedIsRead) {
  SetLevel('F');
  testutil::TempDir dir;
  Image(dir, "a.jpg", 8, 60);
  testutil::WriteAll(dir / "a.kml", fixtures::Kml({{"a.jpg", 1, 0.5, 1, 0.5}}));
  testutil::WriteAll(dir / "B.KML", fixtures::Kml({{"a.jpg", 45.5, 45.25, 9.75, 9.5}}));
  std::vector<kmltile> table;
  ASSERT_EQ(ReadKML_data(dir.path(), table), 1);
  EXPECT_DOUBLE_EQ(table[0].north, 45.5);
  EXPECT_TRUE(fs::exists(dir / "a.kml"));
  EXPECT_FALSE(fs::exists(dir / "B.KML"));
}

TEST(ReadKml, OverlaysOfOneDrawOrderAreChosen) {
  // Pixels per cell from the image height over its span: at F an image of
  // 600 rows over one minute gives 600 per cell.
  struct Case {
    const char* what;
    char level;
    std::vector<std::pair<int, int>> orderAndRows;  // per overlay (drawOrder, image rows)
    std::vector<int> used;
  } cases[] = {
      {"closest to 600 wins", 'F', {{1, 1200}, {2, 590}, {3, 300}}, {0, 1, 0}},
      {"ties keep the first", 'B', {{4, 500}, {5, 700}}, {1, 0}},
      {"same order: all used", 'F', {{2, 100}, {2, 1500}}, {1, 1}},
      {"level D counts per 10 minutes", 'D', {{1, 60}, {2, 600}}, {1, 0}},
      {"G keeps the highest order", 'G', {{3, 600}, {9, 30}, {9, 40}}, {0, 1, 1}},
      {"G with orders past 255", 'G', {{300, 600}, {44, 600}}, {1, 0}},
      {"G with a negative order and none keeps 0", 'G', {{-2, 600}, {0, 600}}, {0, 1}},
      {"G with one overlay of order -1 tiles it", 'G', {{-1, 600}}, {1}},
      {"G with only negative orders keeps the highest", 'G', {{-3, 600}, {-1, 600}, {-3, 600}}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLevel(c.level);
    testutil::TempDir dir;
    std::vector<fixtures::Overlay> overlays;
    int i = 0;
    for (auto [order, rows] : c.orderAndRows) {
      std::string name = "img" + std::to_string(i++) + ".jpg";
      Image(dir, name, 4, rows);
      // At B the overlays span one degree, so the rows are the pixels per cell.
      double span = c.level == 'B' ? 1 : 1 / 60.0;
      fixtures::Overlay o{name, 45 + span, 45, 9.1, 9};
      o.drawOrder = order;
      overlays.push_back(o);
    }
    testutil::WriteAll(dir / "doc.kml", fixtures::Kml(overlays));
    std::vector<kmltile> table;
    ASSERT_EQ(ReadKML_data(dir.path(), table), 1);
    std::vector<int> used;
    for (const kmltile& t : table) used.push_back(t.use);
    EXPECT_EQ(used, c.used);
  }
}

// The fields of a table, for comparing two readings.
std::vector<std::string> Fields(const std::vector<kmltile>& table) {
  std::vector<std::string> out;
  char buf[256];
  for (const kmltile& t : table) {
    std::snprintf(buf, sizeof buf, "%s %.9f %.9f %.9f %.9f order %d use %d count %d", t.href.c_str(), t.north,
                  t.south, t.east, t.west, t.drawOrder, t.use, t.count);
    out.push_back(buf);
  }
  return out;
}

TEST(ReadKml, ElementsAreReadWhereverTheyStand) {
  // The same overlays written an element a line, on one line, with every
  // tag broken over lines, and with a comment, a CDATA href, references,
  // attributes in either quotes and prefixed names: one reading.
  SetLevel('F');
  testutil::TempDir dir;
  Image(dir, "files/a b.jpg", 8, 60);
  Image(dir, "b.jpg", 8, 600);
  fixtures::Overlay box{"files/a b.jpg", 45.5, 45.25, 9.75, 9.5};
  box.drawOrder = 2;
  fixtures::Overlay quad{"b.jpg", -10.25, -10.5, -20.5, -20.75};
  quad.quad = true;
  quad.drawOrder = 2;
  const std::string lines = fixtures::Kml({box, quad});
  std::vector<kmltile> expected;
  testutil::WriteAll(dir / "doc.kml", lines);
  ASSERT_EQ(ReadKML_data(dir.path(), expected), 1);
  ASSERT_EQ(expected.size(), 2u);

  auto replaced = [](std::string text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
    return text;
  };
  std::string oneLine = replaced(lines, "\r\n", "");
  const std::string body = lines.substr(lines.find("<kml"));  // after the declaration
  std::string broken = replaced(replaced(replaced(body, "<", "\r\n<"), ">", "\r\n>"), "<GroundOverlay",
                                "<GroundOverlay\r\n  id=\"x>y\"");
  std::string dressed = replaced(replaced(replaced(oneLine, "<href>files/a b.jpg</href>", "<href><![CDATA[files/a b.jpg]]></href>"),
                                          "<href>b.jpg</href>", "<kml:href>&#98;&#x2E;jpg</kml:href>"),
                                 "<Document>", "<Document><!-- <GroundOverlay><href>c.jpg</href> --><?pi x?>");
  dressed = replaced(dressed, "<GroundOverlay>", "<GroundOverlay id='a>b' xml:lang=\"it\">");
  dressed = replaced(dressed, "<north>45.5", "<north> 4&#53;.5");
  for (const auto& [what, text] : {std::pair<const char*, std::string>{"one line", oneLine}, {"broken tags", broken},
                                   {"comment, CDATA, entities, prefixes", dressed}}) {
    SCOPED_TRACE(what);
    testutil::WriteAll(dir / "doc.kml", text);
    std::vector<kmltile> table;
    ASSERT_EQ(ReadKML_data(dir.path(), table), 1) << text;
    EXPECT_EQ(Fields(table), Fields(expected));
  }
  // A rotation and an online image are seen on one line too.
  fixtures::Overlay turned = box;
  turned.rotation = 12;
  testutil::WriteAll(dir / "doc.kml", replaced(fixtures::Kml({turned}), "\r\n", ""));
  std::vector<kmltile> table;
  EXPECT_EQ(ReadKML_data(dir.path(), table), 7);
  fixtures::Overlay online = box;
  online.href = "http://example.org/a.jpg";
  testutil::WriteAll(dir / "doc.kml", replaced(fixtures::Kml({box, online}), "\r\n", ""));
  EXPECT_EQ(ReadKML_data(dir.path(), table), 5);
}

TEST(ReadKml, QuadsAreBoxedByTheirCornersAndATurnedOneSaysSo) {
  // Corners lower-left, lower-right, upper-right, upper-left.
  struct Case {
    const char* what;
    const char* coordinates;
    int expected;
    double north, south, east, west;
  } cases[] = {
      {"north up", "9,45,0 11,45,0 11,46.5,0 9,46.5,0", 1, 46.5, 45, 11, 9},
      {"without altitudes", "9,45 11,45 11,46.5 9,46.5", 1, 46.5, 45, 11, 9},
      {"blanks beside the commas", " 9 , 45, 0\n11 ,45 ,0\t11,46.5, 0 9,46.5,0 ", 1, 46.5, 45, 11, 9},
      {"off by a ten-millionth", "9,45,0 11.0000001,45,0 11,46.5,0 9,46.5,0", 1, 46.5, 45, 11.0000001, 9},
      {"turned", "9.2,45.0,0 11.0,45.2,0 10.8,46.5,0 9.0,46.3,0", 7, 46.5, 45, 11, 9},
      {"turned the other way", "9.0,45.2,0 10.8,45.0,0 11.0,46.3,0 9.2,46.5,0", 7, 46.5, 45, 11, 9},
      {"upside down", "9,46.5,0 11,46.5,0 11,45,0 9,45,0", 7, 46.5, 45, 11, 9},
      // One side off north up by a thousandth of a degree (about 100 m).
      {"west side leaning", "9,45,0 11,45,0 11,46.5,0 9.001,46.5,0", 7, 46.5, 45, 11, 9},
      {"east side leaning", "9,45,0 11.001,45,0 11,46.5,0 9,46.5,0", 7, 46.5, 45, 11.001, 9},
      {"north side leaning", "9,45,0 11,45,0 11,46.501,0 9,46.5,0", 7, 46.501, 45, 11, 9},
      {"south side leaning", "9,45,0 11,45.001,0 11,46.5,0 9,46.5,0", 7, 46.5, 45, 11, 9},
      {"across the date line", "179.5,50 -179.5,50 -179.5,51 179.5,51", 1, 51, 50, 180.5, 179.5},
      {"mirrored", "11,45,0 9,45,0 9,46.5,0 11,46.5,0", 0, 0, 0, 0, 0},
      {"too few numbers", "9,45,0 11,45,0 11,46.5,0 9", 0, 0, 0, 0, 0},
      {"three corners", "9,45,0 11,45,0 11,46.5,0", 0, 0, 0, 0, 0},
      {"five corners", "9,45,0 11,45,0 11,46.5,0 9,46.5,0 9,45,0", 0, 0, 0, 0, 0},
      {"four numbers to a corner", "9,45,0,0 11,45,0,0 11,46.5,0,0 9,46.5,0,0", 0, 0, 0, 0, 0},
      {"a number with two points", "9,45.5.3,0 11,45,0 11,46.5,0 9,46.5,0", 0, 0, 0, 0, 0},
      {"past the pole", "9,45,0 11,45,0 11,96.5,0 9,96.5,0", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLevel('D');
    testutil::TempDir dir;
    Image(dir, "q.jpg", 80, 60);
    testutil::WriteAll(dir / "doc.kml",
                       std::string("<kml>\n<Document>\n<GroundOverlay>\n<Icon>\n<href>q.jpg</href>\n</Icon>\n"
                                   "<gx:LatLonQuad>\n<coordinates>\n") +
                           c.coordinates + "\n</coordinates>\n</gx:LatLonQuad>\n</GroundOverlay>\n</Document>\n</kml>\n");
    std::vector<kmltile> table;
    ASSERT_EQ(ReadKML_data(dir.path(), table), c.expected);
    if (c.expected == 0) continue;
    ASSERT_EQ(table.size(), 1u);
    EXPECT_DOUBLE_EQ(table[0].north, c.north);
    EXPECT_DOUBLE_EQ(table[0].south, c.south);
    EXPECT_DOUBLE_EQ(table[0].east, c.east);
    EXPECT_DOUBLE_EQ(table[0].west, c.west);
  }
}

TEST(ReadKml, ValuesThatAreNoNumbersAndDocumentsThatAreNotWellFormedAreRefused) {
  // Each a change to a KML whose one overlay reads (1); the overlay stands
  // whole before every fault, so a reader that kept what it read up to the
  // fault would tile it.
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int expected;
  } cases[] = {
      {"as written", "", "", 1},
      {"a sign and blanks", "<north>45.500000000000</north>", "<north>\r\n +45.5\t</north>", 1},
      {"a coordinate with two points", "<west>9.500000000000</west>", "<west>9.5.3</west>", 0},
      {"a coordinate with a comma", "<west>9.500000000000</west>", "<west>9,5</west>", 0},
      {"an empty coordinate", "<west>9.500000000000</west>", "<west/>", 0},
      {"a drawOrder that is no whole number", "<drawOrder>2</drawOrder>", "<drawOrder>2.5</drawOrder>", 0},
      {"a rotation that is no number", "</LatLonBox>", "<rotation>none</rotation></LatLonBox>", 0},
      {"an end tag of another name", "<name>overlay</name>", "<name>overlay</nam>", 0},
      {"an entity nobody declared", "<name>overlay</name>", "<name>overlay&nbsp;</name>", 0},
      {"a byte that is no UTF-8", "<name>overlay</name>", "<name>overl\xE9</name>", 0},
      {"declared windows-1252", "encoding=\"UTF-8\"", "encoding=\"Windows-1252\"", 1},
      {"declared in a code page not read", "encoding=\"UTF-8\"", "encoding=\"x-mac-roman\"", 0},
      {"a second root", "</kml>\r\n", "</kml>\r\n<kml/>", 0},
      {"cut short", "</Document>\r\n</kml>\r\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLevel('F');
    testutil::TempDir dir;
    Image(dir, "a.jpg", 8, 60);
    fixtures::Overlay o{"a.jpg", 45.5, 45.25, 9.75, 9.5};
    o.drawOrder = 2;
    std::string kml = fixtures::Kml({o});
    if (*c.from) {
      const size_t at = kml.find(c.from);
      ASSERT_NE(at, std::string::npos);
      kml.replace(at, std::strlen(c.from), c.to);
    }
    testutil::WriteAll(dir / "doc.kml", kml);
    std::vector<kmltile> table;
    EXPECT_EQ(ReadKML_data(dir.path(), table), c.expected);
  }
}

TEST(ReadKml, AReadThatFailsFailsTheReading) {
  // The document is whole in its first 64 KiB, blanks follow to its end: a
  // read failing after the first cannot tell what the rest holds (a second
  // root, say), so it fails the reading as one failing in the middle does.
  SetLevel('F');
  std::string kml = fixtures::Kml({{"a.jpg", 45.5, 45.25, 9.75, 9.5}});
  kml.append(100000, ' ');
  struct Case {
    const char* what;
    int failedRead;  // 0: none
    int expected;
  } cases[] = {{"every read whole", 0, 1}, {"the first read", 1, 0}, {"a read past the document's end", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    Image(dir, "a.jpg", 8, 60);
    testutil::WriteAll(dir / "doc.kml", kml);
    std::vector<kmltile> table;
    std::vector<testutil::CallFailure> failures;
    if (c.failedRead) failures.push_back({"fread", c.failedRead, EIO, "/doc.kml"});
    testutil::FailingCalls failing(failures);
    EXPECT_EQ(ReadKML_data(dir.path(), table), c.expected);
    EXPECT_GE(failing.Calls("fread"), c.failedRead);
  }
}

TEST(ReadKml, OtherElementsDrawOrdersDoNotChooseTheOverlays) {
  // A screen overlay (a logo) drawn above the map, and a drawOrder outside
  // any overlay: at G the ground overlay is still tiled. Inside the ground
  // overlay, after its own Icon and LatLonBox: a Region whose LatLonAltBox
  // has bounds of its own, a Style whose icon is a picture the archive
  // holds, and data of another namespace naming that picture too: the
  // overlay keeps its own picture and box.
  SetLevel('G');
  testutil::TempDir dir;
  Image(dir, "map.jpg", 4, 600);
  Image(dir, "logo.jpg", 4, 60);
  fixtures::Overlay o{"map.jpg", 45 + 1 / 60.0, 45, 9.1, 9};
  o.drawOrder = 1;
  std::string kml = fixtures::Kml({o});
  kml.insert(kml.find("</Document>"),
             "  <ScreenOverlay>\r\n    <drawOrder>5</drawOrder>\r\n    <Icon><href>logo.png</href></Icon>\r\n"
             "  </ScreenOverlay>\r\n  <drawOrder>9</drawOrder>\r\n");
  kml.insert(kml.find("  </GroundOverlay>"),
             "    <Region><LatLonAltBox><north>46</north><south>44</south><east>11</east><west>8</west>"
             "</LatLonAltBox></Region>\r\n"
             "    <Style><IconStyle><Icon><href>logo.jpg</href></Icon></IconStyle></Style>\r\n"
             "    <ExtendedData xmlns:scan=\"http://example.org/scan\"><scan:href>logo.jpg</scan:href></ExtendedData>\r\n");
  testutil::WriteAll(dir / "doc.kml", kml);
  std::vector<kmltile> table;
  ASSERT_EQ(ReadKML_data(dir.path(), table), 1);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].use, 1);
  EXPECT_EQ(table[0].drawOrder, 1);
  EXPECT_EQ(table[0].href, "map.jpg");
  EXPECT_NEAR(table[0].north, 45 + 1 / 60.0, 1e-9);  // written to 12 decimals
  EXPECT_DOUBLE_EQ(table[0].south, 45);
  EXPECT_DOUBLE_EQ(table[0].east, 9.1);
  EXPECT_DOUBLE_EQ(table[0].west, 9);
}

}  // namespace
