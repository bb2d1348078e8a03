// Routes on real files: route XML files appended to and read, GPX routes
// read and written, results parsed back and checked by xmllint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/converters.h"
#include "waybook/coordinates.h"
#include "waybook/fixed_text.h"
#include "waybook/routes.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using namespace waybook;

void ExpectWellFormed(const std::string& path) {
  plat::ProcessResult lint = plat::RunAndWait(
      "xmllint", std::vector<std::string>{"--noout", path}, {"", path + ".lint"});
  if (lint.started) {
    EXPECT_EQ(lint.exitCode, 0) << ReadAll(path + ".lint");
  }
}

const char kGpxRoutes[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n"
    "<rte><name>First</name>\n"
    "<rtept lat=\"45\" lon=\"90\"><desc>Start</desc></rtept>\n"
    "<rtept lon=\"0\" lat=\"0\"/>\n"
    "<rtept lat=\"-45\" lon=\"-90\"><desc>End &amp; \xC3\xA9</desc></rtept></rte>\n"
    "<rte><name>Second</name><rtept lat=\"1\" lon=\"1\"><desc>Only</desc></rtept></rte>\n"
    "</gpx>\n";

std::string PointText(int32_t y, int32_t x, int type, const std::string& desc) {
  auto v = [](const std::string& s) { return "\"" + s + "\"/>\r\n"; };
  return "<RoutePoint>\r\n<Location>\r\n<Latitude Value=" + v(std::to_string(y)) +
         "<Longitude Value=" + v(std::to_string(x)) + "</Location>\r\n" +
         "<RoadPtr Value=\"0\"/>\r\n<BeginRoadPtr Value=\"0\"/>\r\n<EndRoadPtr Value=\"0\"/>\r\n"
         "<RoutePointType Value=" +
         v(std::to_string(type)) + "<TargetPointDescription Value=" + v(desc) +
         "</RoutePoint>\r\n";
}

TEST(AppendRouteXml, TwoRoutesIntoAMissingFileExactBytes) {
  TempDir dir;
  WriteAll(dir / "routes.gpx", kGpxRoutes);
  ASSERT_EQ(AppendRouteXml(u"Second", dir / "routes.gpx", dir / "Routes.xml"), 1);
  // No route of that name: the first route, its own name kept.
  ASSERT_EQ(AppendRouteXml(u"second", dir / "routes.gpx", dir / "Routes.xml"), 1);

  const std::string expected =
      "<Root>\n <RoutePointCollection>\n"
      "<RoutePointList>\r\n<RoutePointListName Value=\"Second\"/>\r\n"
      "<RoutePointListIcon Value=\"0\"/>\r\n" +
      PointText(MercatorY(1), MercatorX(1), 0, "Only") +
      "</RoutePointList>\r\n"
      "<RoutePointList>\r\n<RoutePointListName Value=\"First\"/>\r\n"
      "<RoutePointListIcon Value=\"0\"/>\r\n" +
      PointText(5621742, 10019148, 0, "Start") + PointText(0, 0, 1, "") +
      PointText(-5621742, -10019148, 2, "End &amp; \xC3\xA9") +
      "</RoutePointList>\r\n"
      " </RoutePointCollection>\n</Root>";
  EXPECT_EQ(ReadAll(dir / "Routes.xml"), expected);
  ExpectWellFormed(dir / "Routes.xml");

  // Read back: both routes, types as written, texts (UTF-8) unchanged.
  auto routes = ReadRouteXml(dir / "Routes.xml");
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].routeCount, 2);
  EXPECT_EQ(FixedText(routes[1].name), u"First");
  ASSERT_EQ(routes[1].pointCount, 3);
  EXPECT_EQ(routes[1].points[2].type, 2);
  EXPECT_EQ(routes[1].points[2].y, -5621742);
  EXPECT_EQ(FixedText(routes[1].points[2].description), u"End & \u00E9");
}

TEST(AppendRouteXml, TypesAreRecomputedAndSourcesWithoutRoutesWriteNothing) {
  TempDir dir;
  // A route XML source whose types say otherwise.
  WriteAll(dir / "src.XML",
           "<Root><RoutePointCollection><RoutePointList><RoutePointListName Value=\"R\"/>"
           "<RoutePoint><RoutePointType Value=\"2\"/></RoutePoint>"
           "<RoutePoint><RoutePointType Value=\"2\"/></RoutePoint>"
           "<RoutePoint><RoutePointType Value=\"0\"/></RoutePoint>"
           "<RoutePoint><RoutePointType Value=\"0\"/></RoutePoint>"
           "</RoutePointList><RoutePointList><RoutePointListName Value=\"One\"/>"
           "<RoutePoint><RoutePointType Value=\"2\"/></RoutePoint></RoutePointList>"
           "</RoutePointCollection></Root>");
  ASSERT_EQ(AppendRouteXml(u"R", dir / "src.XML", dir / "out.xml"), 1);
  ASSERT_EQ(AppendRouteXml(u"One", dir / "src.XML", dir / "out.xml"), 1);
  auto routes = ReadRouteXml(dir / "out.xml");
  ASSERT_EQ(routes.size(), 2u);
  std::vector<int> types;
  for (const auto& p : routes[0].points) types.push_back(p.type);
  EXPECT_EQ(types, (std::vector<int>{0, 1, 1, 2}));
  ASSERT_EQ(routes[1].points.size(), 1u);
  EXPECT_EQ(routes[1].points[0].type, 0);  // a single point is the start

  WriteAll(dir / "none.gpx", "<gpx><wpt lat='1' lon='1'/></gpx>");
  EXPECT_EQ(AppendRouteXml(u"R", dir / "none.gpx", dir / "new.xml"), 0);
  EXPECT_EQ(AppendRouteXml(u"R", dir / "missing.gpx", dir / "new.xml"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.xml"));
}

TEST(AppendRouteXml, FilesInOtherLayoutsAreNotCorrupted) {
  TempDir dir;
  WriteAll(dir / "r.gpx", "<gpx><rte><name>N</name><rtept lat='0' lon='0'/></rte></gpx>");
  // Written by another program: CR LF line ends and a final line end.
  const std::string crlf =
      "<Root>\r\n  <RoutePointCollection>\r\n    <RoutePointList><RoutePointListName Value=\"Old\"/>"
      "</RoutePointList>\r\n  </RoutePointCollection>\r\n</Root>\r\n";
  WriteAll(dir / "crlf.xml", crlf);
  ASSERT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "crlf.xml"), 1);
  const std::string text = ReadAll(dir / "crlf.xml");
  EXPECT_TRUE(text.ends_with("</RoutePointList>\r\n  </RoutePointCollection>\r\n</Root>\r\n"));
  EXPECT_TRUE(text.starts_with(crlf.substr(0, crlf.find("  </RoutePointCollection>"))));
  ExpectWellFormed(dir / "crlf.xml");
  auto routes = ReadRouteXml(dir / "crlf.xml");
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(FixedText(routes[0].name), u"Old");
  EXPECT_EQ(FixedText(routes[1].name), u"N");

  // The end tag on the line of other text: inserted right before it.
  WriteAll(dir / "one.xml",
           "<Root><RoutePointCollection><RoutePointList><Name V=\"A\"/></RoutePointList>"
           "</RoutePointCollection></Root>");
  ASSERT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "one.xml"), 1);
  ExpectWellFormed(dir / "one.xml");
  EXPECT_EQ(ReadRouteXml(dir / "one.xml").size(), 2u);

  // The list goes before the last end tag of a collection: an earlier one,
  // in a comment or closing another collection, is not the place.
  const std::string two =
      "<Root>\n <!-- </RoutePointCollection> -->\n <RoutePointCollection>\n </RoutePointCollection>\n"
      " <RoutePointCollection>\n </RoutePointCollection>\n</Root>";
  WriteAll(dir / "two.xml", two);
  ASSERT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "two.xml"), 1);
  const std::string twoAfter = ReadAll(dir / "two.xml");
  ExpectWellFormed(dir / "two.xml");
  const size_t list = twoAfter.find("<RoutePointList>");
  ASSERT_NE(list, std::string::npos);
  EXPECT_GT(list, twoAfter.find(" <RoutePointCollection>\n", twoAfter.find("</RoutePointCollection>\n <Route")));
  EXPECT_EQ(twoAfter.substr(0, list), two.substr(0, two.rfind(" </RoutePointCollection>")));
  ASSERT_EQ(ReadRouteXml(dir / "two.xml").size(), 1u);
  EXPECT_EQ(FixedText(ReadRouteXml(dir / "two.xml")[0].name), u"N");

  // A file that states another encoding than UTF-8 is read in it, but not
  // extended: the list would be UTF-8 among its bytes.
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Root>\n <RoutePointCollection>\n"
                            "  <RoutePointList><RoutePointListName Value=\"M\xFCnster\"/></RoutePointList>\n"
                            " </RoutePointCollection>\n</Root>";
  WriteAll(dir / "latin.xml", latin);
  ASSERT_EQ(ReadRouteXml(dir / "latin.xml").size(), 1u);
  EXPECT_EQ(FixedText(ReadRouteXml(dir / "latin.xml")[0].name), u"M\u00FCnster");
  EXPECT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "latin.xml"), 0);
  EXPECT_EQ(ReadAll(dir / "latin.xml"), latin);

  // No collection to extend: the file stays as it was and the call fails.
  const std::string other = "<Settings>\n  <Unit Value=\"km\"/>\n  <Voice Value=\"1\"/>\n</Settings>\n";
  WriteAll(dir / "other.xml", other);
  EXPECT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "other.xml"), 0);
  EXPECT_EQ(ReadAll(dir / "other.xml"), other);
  // An empty file is started anew; an unwritable place fails.
  WriteAll(dir / "empty.xml", "");
  ASSERT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "empty.xml"), 1);
  EXPECT_TRUE(ReadAll(dir / "empty.xml").starts_with("<Root>\n <RoutePointCollection>\n<RoutePointList>"));
  EXPECT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "no/such/r.xml"), 0);
}

// A route goes before the end tag of the collection the file ends with. A
// file that ends otherwise (a comment that holds the tag, a collection
// inside another element, text after the document) or whose tag at the end
// lies in an open comment is no route file this component can extend: 0,
// and the file as it was.
TEST(AppendRouteXml, OnlyBeforeTheEndTagOfTheCollectionTheFileEndsWith) {
  TempDir dir;
  WriteAll(dir / "r.gpx", "<gpx><rte><name>N</name><rtept lat='0' lon='0'/></rte></gpx>");
  const std::string empty = kNewRouteXmlText;
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"a comment at the end", empty + "\n<!-- backup: </RoutePointCollection> -->"},
      {"a comment at the end, after a line end", empty + "\n<!-- backup: </RoutePointCollection> -->\n"},
      {"the end tags in a comment left open",
       "<Root>\n <RoutePointCollection>\n <!-- earlier\n </RoutePointCollection>\n</Root>"},
      {"a collection inside another element",
       "<Root>\n <Saved>\n <RoutePointCollection>\n </RoutePointCollection>\n </Saved>\n</Root>"},
      {"text after the document", empty + "\n</RoutePointCollection>"},
  };
  for (const auto& c : refused) {
    WriteAll(dir / "routes.xml", c.text);
    EXPECT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "routes.xml"), 0) << c.what;
    EXPECT_EQ(ReadAll(dir / "routes.xml"), c.text) << c.what;
  }
  // Blanks after the document, and a top element of another name, are
  // still the end of the file.
  for (const std::string& text : {empty + "\n\n", std::string("<Routes>\n <RoutePointCollection>\n"
                                                                "  <!-- </RoutePointCollection> -->\n"
                                                                " </RoutePointCollection>\n</Routes>")}) {
    WriteAll(dir / "routes.xml", text);
    ASSERT_EQ(AppendRouteXml(u"N", dir / "r.gpx", dir / "routes.xml"), 1) << text;
    ExpectWellFormed(dir / "routes.xml");
    const std::vector<RouteRecord> routes = ReadRouteXml(dir / "routes.xml");
    ASSERT_EQ(routes.size(), 1u) << text;
    EXPECT_EQ(FixedText(routes[0].name), u"N");
  }
}

// Only a missing or empty route file is made anew. A file that is there,
// however short, is extended when it is a route file that ends with the
// collection's end tag, and otherwise answers 0 and stays as it is: a short
// route file ending with a comment, a user's text file, an empty document.
TEST(AppendRouteXml, AShortFileIsTheUsersAndIsNeverMadeAnew) {
  TempDir dir;
  WriteAll(dir / "r.gpx", "<gpx><rte><name>N</name><rtept lat='0' lon='0'/></rte></gpx>");
  const std::string out = dir / "out.txt";
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"a route file ending with a comment", "<Root><RoutePointCollection/></Root><!-- old -->"},
      {"a shopping list", "shopping list: eggs, milk, bread"},
      {"an empty top element", "<Root/>"},
      {"a blank", " "},
      {"one line end", "\n"},
  };
  for (const auto& c : refused) {
    ASSERT_LT(c.text.size(), 60u) << c.what;
    WriteAll(dir / "Routes.xml", c.text);
    EXPECT_EQ(waybooktest::HostAnswer({"AddRoute", "N", dir / "r.gpx", dir / "Routes.xml"}, out), "0\n") << c.what;
    EXPECT_EQ(ReadAll(dir / "Routes.xml"), c.text) << c.what;
    EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"Routes.xml", "out.txt", "r.gpx"})) << c.what;
  }
  // A short route file keeps what it holds and takes the route after it.
  const std::string small = "<Root><RoutePointCollection><RoutePointList><Name Value=\"A\"/></RoutePointList>"
                            "</RoutePointCollection></Root>";
  WriteAll(dir / "Routes.xml", small.substr(0, small.find("<RoutePointList>")) + "</RoutePointCollection></Root>");
  ASSERT_LT(ReadAll(dir / "Routes.xml").size(), 60u);
  EXPECT_EQ(waybooktest::HostAnswer({"AddRoute", "N", dir / "r.gpx", dir / "Routes.xml"}, out), "1\n");
  EXPECT_EQ(waybooktest::HostAnswer({"GetRouteList", dir / "Routes.xml"}, out), "N*1*\n");
  WriteAll(dir / "Routes.xml", small);
  EXPECT_EQ(waybooktest::HostAnswer({"AddRoute", "N", dir / "r.gpx", dir / "Routes.xml"}, out), "1\n");
  EXPECT_EQ(waybooktest::HostAnswer({"GetRouteList", dir / "Routes.xml"}, out), "A*0*N*1*\n");
  // No file, or an empty one, is started with the new-file text.
  for (const bool empty : {false, true}) {
    std::filesystem::remove(dir / "New.xml");
    if (empty) WriteAll(dir / "New.xml", "");
    EXPECT_EQ(waybooktest::HostAnswer({"AddRoute", "N", dir / "r.gpx", dir / "New.xml"}, out), "1\n") << empty;
    EXPECT_TRUE(ReadAll(dir / "New.xml").starts_with("<Root>\n <RoutePointCollection>\n<RoutePointList>")) << empty;
    EXPECT_EQ(ReadRouteXml(dir / "New.xml").size(), 1u) << empty;
  }
}

TEST(ReadRouteXml, NamesFallbacksAndFirstAttributes) {
  TempDir dir;
  WriteAll(dir / "r.xml",
           "<Root>"
           "<RoutePointCollection><RoutePointList><Name V=\"Short\"/><RoutePointListIcon X=\"7\"/>"
           "<RoutePoint><Location><Longitude W=\"-20\"/><Latitude W=\"10\"/></Location>"
           "<Type Value=\"1\"/><Description Value=\"D\xC3\xBC\"/><RoadPtr Value=\"5\"/>"
           "<BeginRoadPtr Value=\"6\"/><EndRoadPtr Value=\"7\"/></RoutePoint>"
           "<RoutePoint/></RoutePointList></RoutePointCollection>"
           "<Other><RoutePointList><Name Value=\"hidden\"/></RoutePointList></Other>"
           "<RoutePointCollection><RoutePointList>"
           "<RoutePointListName Value=\"" + std::string(60, 'L') + "\"/><Name Value=\"no\"/>"
           "</RoutePointList></RoutePointCollection></Root>");
  auto routes = ReadRouteXml(dir / "r.xml");
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(FixedText(routes[0].name), u"Short");
  EXPECT_EQ(routes[0].icon, 7);
  ASSERT_EQ(routes[0].pointCount, 2);
  const RoutePointRecord& p = routes[0].points[0];
  EXPECT_EQ(p.y, 10);
  EXPECT_EQ(p.x, -20);
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(FixedText(p.description), u"D\u00FC");
  EXPECT_EQ(p.roadPtr, 5);
  EXPECT_EQ(p.beginRoadPtr, 6);
  EXPECT_EQ(p.endRoadPtr, 7);
  EXPECT_EQ(FixedText(routes[0].points[1].description), u"");
  EXPECT_EQ(FixedText(routes[1].name), std::u16string(50, u'L'));
  EXPECT_EQ(routes[1].pointCount, 0);

  EXPECT_TRUE(ReadRouteXml(dir / "missing.xml").empty());
  EXPECT_TRUE(IsRouteXmlPath("a/B.XML"));
  // The file name's own extension decides, not ".xml" anywhere in the path.
  EXPECT_FALSE(IsRouteXmlPath("routes.xml.bak"));
  EXPECT_FALSE(IsRouteXmlPath("gps.xml.d/route.gpx"));
  EXPECT_FALSE(IsRouteXmlPath("gps.xml.d\\route.gpx"));
  EXPECT_TRUE(IsRouteXmlPath("in.gpx.d/Routes.Xml"));
  EXPECT_FALSE(IsRouteXmlPath(".xml"));
  EXPECT_FALSE(IsRouteXmlPath("routes.gpx"));
}

// Route points of other programs often have a name and no description:
// the name is kept where there is no "desc". Texts are cut to 50 code
// units of whole characters, so an emoji at units 50 and 51 goes whole
// rather than as half a pair.
TEST(ReadGpxRoute, PointNamesAndTextsCutToWholeCharacters) {
  TempDir dir;
  const std::u16string fortyNine(49, u'r');
  const std::string fortyNine8(49, 'r');
  WriteAll(dir / "route.gpx",
           "<gpx><rte><name>" + fortyNine8 + "\xf0\x9f\x8f\x94</name>"
           "<rtept lat=\"45\" lon=\"9\"><name>49B</name></rtept>"
           "<rtept lat=\"45.1\" lon=\"9\"><name>49A</name><desc>Bridge</desc></rtept>"
           "<rtept lat=\"45.2\" lon=\"9\"><desc>Hut</desc><name>49C</name></rtept>"
           "<rtept lat=\"45.3\" lon=\"9\"><name>" + fortyNine8 + "\xf0\x9f\x8f\x94</name></rtept>"
           "<rtept lat=\"45.4\" lon=\"9\"/></rte></gpx>");
  const std::vector<RouteRecord> routes = ReadGpxRoute(dir / "route.gpx");
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(FixedText(routes[0].name), fortyNine);
  std::vector<std::u16string> texts;
  for (const RoutePointRecord& p : routes[0].points) texts.push_back(FixedText(p.description));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"49B", u"Bridge", u"Hut", fortyNine, u""}));
  EXPECT_EQ(RouteSummary(dir / "route.gpx"), fortyNine + u"*5*49B*Bridge*Hut*" + fortyNine + u"*");
  // The GPX and the route XML written from it hold no half pair either.
  ASSERT_EQ(WriteGpxRoute(dir / "route.gpx", dir / "out.gpx"), 1);
  EXPECT_EQ(ReadAll(dir / "out.gpx").find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_NE(ReadAll(dir / "out.gpx").find("<desc>49B</desc>"), std::string::npos);
  ASSERT_EQ(AppendRouteXml(u"x", dir / "route.gpx", dir / "Routes.xml"), 1);
  EXPECT_EQ(ReadAll(dir / "Routes.xml").find("\xef\xbf\xbd"), std::string::npos);
}

TEST(WriteGpxRoute, ExactFileFromARouteXmlFile) {
  TempDir dir;
  WriteAll(dir / "r.gpx", kGpxRoutes);
  ASSERT_EQ(AppendRouteXml(u"First", dir / "r.gpx", dir / "Routes.xml"), 1);
  WriteAll(dir / "unnamed.gpx", "<gpx><rte><rtept lat='0' lon='0'/></rte></gpx>");
  ASSERT_EQ(AppendRouteXml(u"", dir / "unnamed.gpx", dir / "Routes.xml"), 1);

  plat::SetClock(1204711445);
  ASSERT_EQ(WriteGpxRoute(dir / "Routes.xml", dir / "out.gpx"), 1);
  plat::SetClock(std::nullopt);
  const std::string expected =
      "<gpx version=\"1.0\" creator=\"XML Convert - http://www.stelmar.org\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns=\"http://www.topografix.com/GPX/1/0\" "
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
      "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n"
      "<metadata>\r\n<time>2008-03-05T10:04:05Z</time>\r\n</metadata>\r\n"
      "<rte>\r\n<name>First</name>\r\n"
      "<rtept lat=\"44.999998\" lon=\"90.000000\">\r\n<desc>Start</desc>\r\n</rtept>\r\n"
      "<rtept lat=\"0.000000\" lon=\"0.000000\">\r\n<desc/>\r\n</rtept>\r\n"
      "<rtept lat=\"-44.999998\" lon=\"-90.000000\">\r\n<desc>End &amp; \xC3\xA9</desc>\r\n</rtept>\r\n"
      "</rte>\r\n"
      "<rte>\r\n<name/>\r\n"
      "<rtept lat=\"0.000000\" lon=\"0.000000\">\r\n<desc/>\r\n</rtept>\r\n"
      "</rte>\r\n"
      "</gpx>\r\n";
  EXPECT_EQ(ReadAll(dir / "out.gpx"), expected);
  ExpectWellFormed(dir / "out.gpx");

  // And read back as GPX routes.
  auto back = ReadGpxRoute(dir / "out.gpx");
  ASSERT_EQ(back.size(), 2u);
  ASSERT_EQ(back[0].pointCount, 3);
  EXPECT_NEAR(back[0].points[0].y, 5621742, 2);
  EXPECT_EQ(FixedText(back[0].points[2].description), u"End & \u00E9");
  EXPECT_EQ(back[0].points[0].type, 0);
  EXPECT_EQ(FixedText(back[1].name), u"");
}

TEST(WriteGpxRoute, SourcesWithoutRoutesAndUnwritableOutputFail) {
  TempDir dir;
  WriteAll(dir / "empty.xml", std::string(kNewRouteXmlText));
  EXPECT_EQ(WriteGpxRoute(dir / "empty.xml", dir / "a.gpx"), 0);
  EXPECT_EQ(WriteGpxRoute(dir / "missing.gpx", dir / "b.gpx"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.gpx"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.gpx"));
  WriteAll(dir / "r.gpx", kGpxRoutes);
  EXPECT_EQ(WriteGpxRoute(dir / "r.gpx", dir / "no/such/c.gpx"), 0);
  EXPECT_EQ(WriteGpxRoute(dir / "r.gpx", dir / "c.gpx"), 1);
}

}  // namespace
