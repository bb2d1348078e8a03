// Mercator conversion, locale-free number texts and the GPX document frame.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"
#include "waybook/coordinates.h"
#include "waybook/gpx_document.h"

namespace {

using namespace waybook;

TEST(Coordinates, DegreesToMercatorMetres) {
  struct Case {
    double lat, lon;
    int32_t y, x;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {45, 90, 5621742, 10019148},
      {-45, -90, -5621742, -10019148},  // truncated toward zero on both sides
      {47.376887, 8.540192, 6004046, 950727},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MercatorY(c.lat), c.y) << c.lat;
    EXPECT_EQ(MercatorX(c.lon), c.x) << c.lon;
  }
}

TEST(Coordinates, MetresBackToDegreesWithinTheMetre) {
  for (double lat : {-85.0, -33.9, 0.0, 12.5, 47.376887, 80.0}) {
    EXPECT_NEAR(LatitudeOf(MercatorY(lat)), lat, 1e-5) << lat;
  }
  for (double lon : {-180.0, -122.4, 0.0, 8.540192, 179.999}) {
    EXPECT_NEAR(LongitudeOf(MercatorX(lon)), lon, 1e-5) << lon;
  }
}

TEST(Coordinates, PolesAndWildInputGiveDefinedValuesNeverTheBreakMarker) {
  // At the poles the formula's tangent turns negative and its logarithm has
  // no value; the pole is taken just short of it.
  const int32_t north = MercatorY(90);
  EXPECT_EQ(north, MercatorY(89.99999));
  EXPECT_GT(north, MercatorY(89.9));
  EXPECT_EQ(MercatorY(-90), -north);
  EXPECT_EQ(MercatorY(1000), north);
  EXPECT_EQ(MercatorY(std::nan("")), 0);
  EXPECT_EQ(MercatorX(std::nan("")), 0);
  EXPECT_EQ(MercatorX(1e10), std::numeric_limits<int32_t>::max());
  EXPECT_NE(MercatorX(-1e10), kSegmentBreak);
  EXPECT_EQ(MercatorX(-1e10), std::numeric_limits<int32_t>::min() + 2);
  EXPECT_NE(MercatorY(-std::numeric_limits<double>::infinity()), kSegmentBreak);
}

TEST(Coordinates, NumberTextsIgnoreADecimalCommaLocale) {
  // scripts/setup.sh generates de_DE.UTF-8; a machine without it cannot
  // show the fault this guards against.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
  // The C library itself now writes and reads a decimal comma.
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  const double read = std::strtod("47.5", nullptr);
  EXPECT_EQ(FormatFixed(47.376887, 9), "47.376887000");
  EXPECT_EQ(FormatFixed(-0.5, 6), "-0.500000");
  EXPECT_EQ(FormatFixed(1234.0, 6), "1234.000000");
  EXPECT_DOUBLE_EQ(ParseDecimal(u"47.5"), 47.5);
  EXPECT_DOUBLE_EQ(ParseDecimal(u"-0.25e1"), -2.5);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(printed, "0,5");
  EXPECT_DOUBLE_EQ(read, 47.0);
}

TEST(Coordinates, NumberTextsAsTheCLocaleReadsThem) {
  struct Case {
    const char16_t* text;
    double value;
  };
  const Case decimals[] = {
      {u"  -8.25", -8.25}, {u"+3", 3},    {u".5", 0.5},   {u"1e3", 1000},  {u"12abc", 12},
      {u"", 0},            {u"abc", 0},   {u"+-1", 0},    {u"1e-999", 0},  {u"\t7.0\n", 7},
  };
  for (const Case& c : decimals) EXPECT_DOUBLE_EQ(ParseDecimal(c.text), c.value);
  EXPECT_TRUE(std::isinf(ParseDecimal(u"1e999")));

  struct IntCase {
    const char16_t* text;
    int32_t value;
  };
  const IntCase ints[] = {
      {u"12.7", 12},  {u" -777", -777}, {u"+5", 5}, {u"x1", 0}, {u"", 0},
      {u"99999999999", 2147483647}, {u"-99999999999", -2147483647 - 1},
  };
  for (const IntCase& c : ints) EXPECT_EQ(ParseInteger(c.text), c.value);
}

// A coordinate is one number and nothing else, by the one grammar of
// numbers in outside files: one sign at most, one point, an exponent with
// digits. What real files hold (blanks around it, a "+", an exponent) is
// read; "+-45.5" is no latitude south, "45.5.3" no 45.5.
TEST(Coordinates, ADegreesTextIsOneNumberAndNothingElse) {
  struct Case {
    const char16_t* text;
    std::optional<double> degrees;
  } cases[] = {
      {u"45.5", 45.5},        {u" -115.5 ", -115.5}, {u"+3.6e1", 36},       {u"\t9.25\n", 9.25},
      {u"-.5", -0.5},         {u"5.", 5},            {u"1E-1", 0.1},        {u"+-45.5", std::nullopt},
      {u"-+45.5", std::nullopt}, {u"--45.5", std::nullopt}, {u"45.5.3", std::nullopt}, {u"45,5", std::nullopt},
      {u"45.5 N", std::nullopt}, {u"1e", std::nullopt},  {u"nan", std::nullopt}, {u"inf", std::nullopt},
      {u"1e400", std::nullopt},  {u"", std::nullopt},    {u" ", std::nullopt},  {u"\uFF14\uFF15", std::nullopt},
  };
  for (const Case& c : cases) {
    double read = -1;
    EXPECT_EQ(ParseDegrees(c.text, &read), c.degrees.has_value()) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(read, c.degrees.value_or(-1)) << plat::Utf16ToUtf8(c.text);
  }
}

TEST(GpxDocument, FrameWithTimeAtTopOrInMetadata) {
  plat::SetClock(1204711445);  // 2008-03-05 10:04:05 UTC
  CMarkup top;
  StartGpxDocument(top);
  const std::u16string head =
      u"<gpx version=\"1.0\" creator=\"XML Convert - http://www.stelmar.org\" "
      u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      u"xmlns=\"http://www.topografix.com/GPX/1/0\" "
      u"xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
      u"http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n";
  EXPECT_EQ(top.GetDoc(), head + u"<time>2008-03-05T10:04:05Z</time>\r\n</gpx>\r\n");
  // The writer's content goes after the frame.
  ASSERT_TRUE(top.AppendChildElem(u"wpt"));
  EXPECT_EQ(top.GetDoc(), head + u"<time>2008-03-05T10:04:05Z</time>\r\n<wpt/>\r\n</gpx>\r\n");

  CMarkup meta;
  StartGpxDocument(meta, true);
  ASSERT_TRUE(meta.AppendChildElem(u"rte"));
  EXPECT_EQ(meta.GetDoc(), head + u"<metadata>\r\n<time>2008-03-05T10:04:05Z</time>\r\n"
                                  u"</metadata>\r\n<rte/>\r\n</gpx>\r\n");
  plat::SetClock(std::nullopt);
}

TEST(GpxDocument, XmlInputIsDecodedFromUtf8Once) {
  testutil::TempDir dir;
  // A character reference above 0x7F and raw UTF-8 both arrive as UTF-16.
  testutil::WriteAll(dir / "in.xml", "<a><n>Z\xC3\xBCrich &#233; \xE6\x9D\xB1</n><b v='1'/></a>");
  CMarkup doc;
  ASSERT_TRUE(ReadXmlInput(dir / "in.xml", doc));
  ASSERT_TRUE(doc.FindNextElem());
  ASSERT_TRUE(doc.FindChild(u"n"));
  EXPECT_EQ(doc.GetChildText(), u"Z\u00FCrich \u00E9 \u6771");
  std::array<char16_t, 10> field{};
  DecodeUtf8Field(doc.GetChildText(), field, 3);
  EXPECT_EQ(FixedText(field), u"Z\u00FCr");
  DecodeUtf8Field(u"0123456789abc", field, 50);  // never beyond the field
  EXPECT_EQ(FixedText(field), u"012345678");
  ASSERT_TRUE(doc.FindChild(u"b"));
  EXPECT_EQ(ChildFirstAttribute(doc), u"1");
  EXPECT_EQ(doc.GetChildName(), u"b");  // the cursors are where they were

  testutil::WriteAll(dir / "empty.xml", "");
  CMarkup none;
  EXPECT_FALSE(ReadXmlInput(dir / "empty.xml", none));
  EXPECT_FALSE(ReadXmlInput(dir / "missing.xml", none));
}

}  // namespace
