// The attribute encoder: scaling, number packing by chart-model type, the
// codes with packings of their own, TXTDSC files and multi-language values.
#include "map/chartdata/attribute_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "chart_fixture.h"
#include "huffman_fixture.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/ml_string.h"
#include "map/chartdata/text_description.h"
#include "map/chartdata/upper.h"

namespace {

using hufftest::Bits;

// Builds an encoding that sets only the four fields these tests vary; conversion defaults to
// AS_IS, and the count bits and offset default to 0.
AttributeEncoding Enc(uint8_t valueBits, uint8_t conversion = AS_IS, uint8_t countBits = 0, int32_t offset = 0) {
  AttributeEncoding e;
  e.valueBits = valueBits;
  e.conversion = conversion;
  e.countBits = countBits;
  e.offset = offset;
  return e;
}

// Bits an encoding of one value writes.
std::string Encoded(const void* value, uint16_t code, uint32_t type, const AttributeEncoding& e,
                    bool ml = false) {
  // The buffer is static and reused by every call, and only its first 4096 bytes are zeroed each
  // time, so an encoding that runs past them would pick up bits left by an earlier call. Writing
  // starts at bit 5, which checks packing at a position that is not byte-aligned; Bits then reads
  // back the n bits from there.
  static std::vector<uint8_t> buffer(kBitBufferBits / 8);
  std::fill(buffer.begin(), buffer.begin() + 4096, 0);
  uint32_t n = EncodeAttributeValue(nullptr, buffer.data(), 5, static_cast<const uint8_t*>(value), code, type, e, ml);
  return Bits(buffer.data(), 5, n);
}

// Copies the value's raw bytes into a zeroed 8-byte array, so the encoder reads them as it would
// read stored attribute bytes, whatever the width of T up to 8.
template <class T>
std::string Number(T v, uint16_t code, uint32_t type, const AttributeEncoding& e) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, &v, sizeof v);
  return Encoded(bytes, code, type, e);
}

// The offset is subtracted before converting: {DIV_100, 1.5, 1} gives (1.5 − 1) × 100 = 50 and
// {MUL_4, 10, 2} gives (10 − 2) / 4 = 2. The MUL_ cases divide: 7 with MUL_2 gives 4 and 25 with
// MUL_10 gives 3. Results past the int32 range saturate to its limits.
TEST(AttributeEncoder, ScaleValue) {
  struct Case {
    uint8_t conversion;
    double value;
    int32_t offset, result;
  } cases[] = {
      {DIV_10, 12.34f, 0, 123}, {MUL_2, 7, 0, 4},     {AS_IS, -3.7, 0, -3},  {EXT_RULE, 5.9, 2, 3},
      {DIV_100, 1.5, 1, 50},    {MUL_10, 25, 0, 3},   {MUL_100, 149, 0, 1},  {MUL_4, 10, 2, 2},
      {DIV_10, -1.0, 0, -9},    {DIV_100, 1e12, 0, std::numeric_limits<int32_t>::max()},
      {AS_IS, -1e12, 0, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleValue(c.conversion, c.value, c.offset), c.result) << int(c.conversion) << " " << c.value;
}

// Bits prints each byte most significant bit first, while the value goes out least significant
// byte first. 300 = 0x12C, so the low byte 0x2C comes first, then 4 more bits hold the 1.
TEST(AttributeEncoder, NumbersLowByteFirst) {
  // 300 in 12 bits: the low byte, then the high nibble.
  EXPECT_EQ(Number<int32_t>(300, 12, aLONG, Enc(12)), "00101100" "0001");
  // A value-bits field of 0 means 32.
  EXPECT_EQ(Number<int32_t>(1, 12, aLONG, Enc(0)), "00000001" + std::string(24, '0'));
  // A signed −1 in 8 bits is all ones, which shows two's complement bytes are copied as they are.
  EXPECT_EQ(Number<int8_t>(-1, 10, aBYTE, Enc(8)), "11111111");
  // DIV_10 turns 12.34 into 123 = 01111011; the 10-bit field adds two high bits of 0.
  EXPECT_EQ(Number<float>(12.34f, 13, aFLOAT, Enc(10, DIV_10)), "01111011" "00");
  // −2.5 comes out as −2 (11111110), so the fraction is dropped toward zero before packing.
  EXPECT_EQ(Number<float>(-2.5f, 13, aWORD10, Enc(8)), "11111110");
  // MUL_2 of 7 gives 4, written in the four value bits as 0100.
  EXPECT_EQ(Number<float>(7.0f, 13, aFLOAT, Enc(4, MUL_2)), "0100");
}

// Codes 66 and 67 are the only ones here that get this treatment: a negative value prints the
// notice to stdout and is encoded as 0.
TEST(AttributeEncoder, NegativeDepthValuesBecomeZero) {
  for (uint16_t code : {66, 67}) {
    testing::internal::CaptureStdout();
    std::string bits = Number<float>(-2.5f, code, aFLOAT, Enc(8));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFound DRVAL1 or DRVAL2 negative ---> Set it to 0\n");
    EXPECT_EQ(bits, "00000000");
  }
}

TEST(AttributeEncoder, ListsAndTheirCounts) {
  // A byte list: count in CountBits, then each signed byte aligned.
  const uint8_t bytes[] = {2, 5, 0xFF};
  // The count 2 fills the four count bits; then each listed byte takes 8 bits, and 0xFF read as a
  // signed byte stays all ones.
  EXPECT_EQ(Encoded(bytes, 17, aLIST, Enc(8, AS_IS, 4)), "0010" "00000101" "11111111");
  // Code 196 as a list: byte count / 4 values of 32 bits, not aligned.
  uint8_t longs[9] = {8};
  const int32_t v1 = 1, v2 = 300;
  std::memcpy(longs + 1, &v1, 4);
  std::memcpy(longs + 5, &v2, 4);
  // The first byte, 8, is a byte count: 8 / 4 gives 2 values, so the 3 count bits hold 010.
  EXPECT_EQ(Encoded(longs, 196, aLIST, Enc(12, AS_IS, 3)), "010" "00000001" "0000" "00101100" "0000");
  // Code 196 as hexadecimal text: groups of eight digits.
  EXPECT_EQ(Encoded("0000012C00000001", 196, aSTRING, Enc(12, AS_IS, 4)),
            "0010" "00101100" "0000" "00000001" "0000");
  // In 32 bits with DIV_10, 0x12C = 300 becomes 3000 = 0x0BB8, written B8, 0B, 00, 00; the second
  // group, 1, becomes 10 = 0x0A. The count 2 fills the 8 count bits.
  EXPECT_EQ(Encoded("0000012C00000001", 196, aSTRING, Enc(32, DIV_10, 8)),
            "00000010" "10111000" "00001011" "00000000" "00000000" "00001010" + std::string(24, '0'));
}

TEST(AttributeEncoder, CodesWithPackingsOfTheirOwn) {
  // 634: (third / 3) << 7 | (second / 3).
  const uint8_t twoParts[] = {'x', 9, 30, 0};
  // Here (30 / 3) << 7 | (9 / 3) = 1283 = 0x503, so the low byte 0x03 is written first and 0101
  // holds the top four of the 12 bits; the first byte 'x' is not used.
  EXPECT_EQ(Encoded(twoParts, 634, aSTRING, Enc(12)), "00000011" "0101");
  // 633: the count, then each entry's four bytes in memory order.
  const uint8_t media[] = {2, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0};
  // The 5 value bits play no part: the count and each entry's bytes go out as whole bytes.
  EXPECT_EQ(Encoded(media, 633, aSTRING, Enc(5)),
            "00000010" "00000001" "00000010" "00000011" "00000100" "10101010" "10111011" "11001100" "11011101");
  // 239: the character format in ValueBits bits.
  const uint8_t format[] = {'U', '4', '1', '1', '0', 0, 0, 0, 0};
  // This format packs to 0 (see the first CharacterSpecification case), written in 11 bits.
  EXPECT_EQ(Encoded(format, 239, aSTRING, Enc(11)), "00000000" "000");
}

TEST(AttributeEncoder, CharacterSpecification) {
  struct Case {
    uint8_t t[9];
    uint32_t packed;
  } cases[] = {
      {{'U', '4', '1', '1', '0', 0, 0, 0, 0}, 0},
      // A, W, I, J set; bit 7 of F with (12, 0): H = 1; size 12: class 2.
      {{'A', '1', '4', '1', '2', 0x90, 12, 0, 0}, 1u << 9 | 2u << 5 | 1u << 4 | 1u << 2 | 1u << 1 | 1u},
      {{'A', '1', '1', '1', '2', 0x80, 3, 0, 0}, 2u << 9 | 2u << 5 | 1u << 1 | 1u},
      // Below 10: class 0; 1.5 times 18 is 27: class 12 (26).
      {{'A', '1', '1', '9', ' ', 0, 0, 0, 0}, 1u << 1 | 1u},
      {{'U', '4', '1', '1', '0', 0x14, 0, 0, 2}, 12u << 5 | 1u << 4 | 1u << 1 | 1u},
      {{'A', '1', '1', '1', '0', 0x02, 0, 0, 2}, 1u << 5 | 1u << 1},  // size 11, A = 0, W kept
      {{'A', '5', '1', '1', '0', 0x02, 0, 0, 2}, 1u << 5},
      {{'A', '1', '2', '1', '0', 0x10, 0, 0, 3}, 8u << 5 | 1u << 2},  // 18: class 8
      {{'A', '1', '3', '4', '0', 0, 0, 0, 0}, 15u << 5 | 1u << 4 | 1u << 1 | 1u},  // 40: class 15 (32)
  };
  // On a failure the case is named by its type byte and the two bytes that tell the cases apart
  // most often.
  for (const Case& c : cases) EXPECT_EQ(CharacterSpecification(c.t), c.packed) << c.t[0] << c.t[3] << c.t[4];
}

TEST(AttributeEncoder, PresenceBitsInListOrder) {
  const uint16_t list[] = {10, 20, 30};
  const uint16_t present[] = {30, 10};
  // The buffer starts at all ones, so a 0 in the output proves the bit was cleared and not just
  // left unwritten.
  uint8_t buffer[4] = {0xFF, 0xFF};
  // One bit is written per list entry, in list order, set when that code occurs anywhere in
  // present; the order of present does not matter. The return value is the number of bits written.
  EXPECT_EQ(WritePresenceBits(list, buffer, present), 3u);
  EXPECT_EQ(Bits(buffer, 0, 4), "1011");  // 1, 0, 1; bit 3 untouched
  // An empty list writes nothing and returns 0.
  EXPECT_EQ(WritePresenceBits({}, buffer, present), 0u);
}

// Texts, files and multi-language values need the code tables and the
// language list.
class AttributeTexts : public chartfix::ChartTest {
 protected:
  // The base SetUp first drops the chart, the hook and the check mode. The Huffman tables are then
  // written into dir_ and loaded, so texts compress with the codes given here.
  void SetUp() override {
    chartfix::ChartTest::SetUp();
    SetUpperTable(0);
    hufftest::LoadTables(dir_,
                         {{"", "111"}, {"A", "00"}, {"B", "01"}, {"NORD", "1010"}, {"N", "1000"}, {"O", "1001"},
                          {"X", "1011"}, {"\xC3\x89", "0110"}, {"C", "11000"}, {"F", "11001"}, {"R", "11010"}},
                         {{"", "0"}, {"A", "10"}, {"NORD", "11"}, {"N", "1100"}, {"O", "1101"}, {"R", "1110"}});
    // English becomes the only language; some tests add Italian to show that a piece is kept only
    // when its language is listed.
    ClearLanguages();
    AddLanguage("<EN>");
    // TearDown sets the folder back as well, so a test that points it at dir_ does not affect the
    // next one.
    SetTextDescriptionFolder(".\\");
  }
  void TearDown() override {
    ClearLanguages();
    SetTextDescriptionFolder(".\\");
    chartfix::ChartTest::TearDown();
  }
  // The bits of an MLString written on its own.
  static std::string Written(MLString& s) {
    // Written also starts at bit 5, so its output can be compared bit for bit with what Encoded
    // returns.
    uint8_t buffer[64] = {};
    uint32_t p = 5;
    WriteUnicodeMLHFString(s, buffer, p);
    return Bits(buffer, 5, p - 5);
  }
  // Holds the Huffman table files for as long as the fixture lives.
  testutil::TempDir dir_;
};

TEST_F(AttributeTexts, PlainTextsAndStructuredDescriptions) {
  uint8_t scratch[16] = {};
  const std::string nord = Bits(scratch, 0, HuffmanCompressSentence("nord", scratch, 0));
  EXPECT_EQ(Encoded("nord", 15, aSTRING, Enc(8)), nord);
  const char cmplx[] = "\x01\x02\x03nord";
  // A complex value's first three bytes are skipped, so it compresses exactly like the plain text.
  EXPECT_EQ(Encoded(cmplx, 16, aCMPLX, Enc(8)), nord);
  // 655: three 0 bits, then the text description.
  TextDescription d;
  ParseTextDescription(d, "(L) F:nord");
  uint8_t buffer[16] = {};
  // The expected bits come from encoding the same parsed description directly.
  uint32_t n = EncodeTextDescription(d, buffer, 0);
  EXPECT_EQ(Encoded("(L) F:nord", 655, aSTRING, Enc(8)), "000" + Bits(buffer, 0, n));
}

TEST_F(AttributeTexts, TextDescriptionFilesFromTheFolder) {
  testutil::WriteAll(dir_ / "desc.txt", "nord");
  SetTextDescriptionFolder(dir_.path());
  uint8_t scratch[16] = {};
  // The file's content is compressed like a plain text, so the result matches compressing "nord"
  // itself.
  EXPECT_EQ(Encoded("desc.txt", 648, aSTRING, Enc(8)), Bits(scratch, 0, HuffmanCompressSentence("nord", scratch, 0)));

  // Returns the exit code, or 0 when the run went on, and everything printed. ExitTrap turns the
  // library's exit into an ExitTrapped exception that carries the code, and it lives only for the
  // encoding call.
  auto run = [](const char* name) {
    std::pair<int, std::string> r{0, ""};
    testing::internal::CaptureStdout();
    {
      plat::ExitTrap trap;
      try {
        Encoded(name, 648, aSTRING, Enc(8), true);
      } catch (const plat::ExitTrapped& e) {
        r.first = e.code;
      }
    }
    r.second = testing::internal::GetCapturedStdout();
    return r;
  };
  auto missing = run("absent.txt");
  // A missing file ends the run with −1 rather than 1.
  EXPECT_EQ(missing.first, -1);
  EXPECT_EQ(missing.second, "Unable to open the file name specified in TXTDSC attrib\nExecution unregular end");
  // 65,534 bytes are taken, 65,535 refused. (The long content is a
  // multi-language value whose one piece is of a language not in the list.)
  std::string pieces = "[ML:00][0][FR]";
  while (pieces.size() < 65534) pieces += "0041";
  // The 14-byte header plus 16,380 groups of four digits gives exactly 65,534 bytes, so the limit
  // is hit exactly.
  ASSERT_EQ(pieces.size(), 65534u);
  testutil::WriteAll(dir_ / "long.txt", pieces);
  testutil::WriteAll(dir_ / "toolong.txt", std::string(65535, 'a'));
  EXPECT_EQ(run("long.txt").first, 0);
  auto tooLong = run("toolong.txt");
  EXPECT_EQ(tooLong.first, -1);
  // No line break is printed between the two messages.
  EXPECT_EQ(tooLong.second, "File contents too longExecution unregular end");
}

TEST_F(AttributeTexts, TaggedMultiLanguagePieces) {
  // Each piece is [index][language] followed by UTF-16 code units in hex: 004E 004F 0052 is NOR
  // and 0041 is A.
  const std::string value = "[ML:00][0][XX]004E004F0052[1][IT]0041";
  // With English only, the Italian piece is skipped.
  MLString en;
  en.Add8("NOR", 0);
  // The piece with index 0 is written as English even though it is tagged XX.
  EXPECT_EQ(Encoded(value.c_str(), 80, aSTRING, Enc(8), true), Written(en));
  AddLanguage("<IT>");
  MLString both;
  both.Add8("NOR", 0);
  both.Add8("A", 1, 1);
  // Once Italian is listed, the second piece is kept as language 1.
  EXPECT_EQ(Encoded(value.c_str(), 80, aSTRING, Enc(8), true), Written(both));
  // Nothing usable: an empty English text keeps the element in step.
  MLString empty;
  empty.Add8("", 0);
  EXPECT_EQ(Encoded("[ML:00][0][FR]0041", 80, aSTRING, Enc(8), true), Written(empty));
  // Code 139 as a complex value.
  EXPECT_EQ(Encoded(("\x01\x02\x03" + value).c_str(), 139, aCMPLX, Enc(8), true), Written(both));
}

TEST_F(AttributeTexts, OwnTextOrCompanionTranslations) {
  testutil::TempDir cat;
  chartfix::WriteCatalogues(cat, "OBJNAM|78|aSTRING|0\nNOBJNM|675|aSTRING|0\nINFORM|80|aSTRING|0\n",
                            "PNTOBJ|102|P|5|Point object|OBJNAM|NOBJNM|INFORM\n");
  LoadChartDictionaries(chartfix::AttrPath(cat), chartfix::ObjPath(cat));
  SetCheckMode(16);
  AddLanguage("<IT>");
  ChartObject object;
  object.classCode = 102;
  // Without companion: the text upper-cased, UTF-8 decoded, as English.
  MLString own;
  own.Add8("CAF\xC9", 0);
  EXPECT_EQ(Written(own).empty(), false);
  {
    uint8_t buffer[64] = {};
    uint32_t p = EncodeMLAttributes(&object, buffer, "caf\xE9", 5, 78, 1);
    EXPECT_EQ(Bits(buffer, 5, p - 5), Written(own));
  }
  // With the companion present, its tagged pieces replace the own text.
  ASSERT_EQ(SetAttr(&object, 675, "[0][EN]0041[1][IT]004E004F0052"), 1);
  MLString translated;
  translated.Add8("A", 0);
  translated.Add8("NOR", 1, 1);
  uint8_t buffer[64] = {};
  uint32_t p = EncodeMLAttributes(&object, buffer, "ignored", 5, 78, 1);
  EXPECT_EQ(Bits(buffer, 5, p - 5), Written(translated));
  // Code 80's companion is 676, which the object lacks: its own text.
  p = EncodeMLAttributes(&object, buffer, "caf\xE9", 5, 80, 1);
  EXPECT_EQ(Bits(buffer, 5, p - 5), Written(own));
  object.attrs.clear();
  object.numAttrs = 0;
}

}  // namespace

namespace {

// The count bits are always 3, so every record built here gives 3 count bits on lookup.
DataAttribute Record(uint16_t code, uint8_t valueBits, uint8_t conversion, uint8_t valueType = 0, int32_t offset = 0) {
  DataAttribute a;
  a.code = code;
  a.valueBits = valueBits;
  a.conversion = conversion;
  a.valueType = valueType;
  a.offset = offset;
  a.countBits = 3;
  return a;
}

ObjectText Class(uint16_t code, std::vector<uint16_t> attributes) {
  ObjectText o;
  o.classCode = code;
  o.attributes = std::move(attributes);
  return o;
}

// ROM: 12 (8 bits), 15 (ML type, ROM only), 102 (10, 20, 30); LOCAL: 12
// again (0 = 32 bits, offset 5), 78 (ML type), 102 (20).
class DataDictionaryLookups : public AttributeTexts {
 protected:
  void SetUp() override {
    AttributeTexts::SetUp();
    ClearDataDictionary();
    DataDictionaryTables& d = DataDictionary();
    // ROM records come first: romAttributes covers the first 2 and the next 2 are LOCAL. Object
    // texts follow the same pattern with 2 ROM entries and 1 LOCAL entry.
    d.attributes = {Record(12, 8, AS_IS), Record(15, 8, AS_IS, kValueTypeMLString), Record(12, 0, DIV_10, 0, 5),
                    Record(78, 8, AS_IS, kValueTypeMLString)};
    d.romAttributes = 2;
    d.localAttributes = 2;
    d.objectTexts.push_back(Class(102, {10, 20, 30}));
    d.objectTexts.push_back(Class(103, {12}));
    d.objectTexts.push_back(Class(102, {20}));
    d.romObjects = 2;
    d.localObjects = 1;
  }
  void TearDown() override {
    ClearDataDictionary();
    AttributeTexts::TearDown();
  }
};

TEST_F(DataDictionaryLookups, LocalRecordsBeforeRomRecords) {
  // Code 12 has both a ROM and a LOCAL record; every field returned here comes from the LOCAL one.
  AttributeEncoding e = GetAttributeEncoding(12);
  EXPECT_EQ(e.valueBits, 32);
  EXPECT_EQ(e.conversion, DIV_10);
  EXPECT_EQ(e.offset, 5);
  EXPECT_EQ(e.countBits, 3);
  EXPECT_EQ(GetAttributeEncoding(15).valueBits, 8);
  // An unknown code ends the run with exit code 1 and prints the message first.
  testutil::Outcome o = testutil::CaptureRun([] { GetAttributeEncoding(99); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("Error: Attribute 99 is not in the data dictionary", 0), 0u) << o.out;

  // Only LOCAL records make a multi-language attribute.
  int kind = 0;
  // A value with the [ML:00] header sets kind to 2 and plain text sets it to 1. Code 15 has the
  // multi-language type but only a ROM record, so it is refused.
  EXPECT_TRUE(IsMLStringAttribute(78, "[ML:00][0][EN]0041", kind));
  EXPECT_EQ(kind, 2);
  EXPECT_TRUE(IsMLStringAttribute(78, "plain", kind));
  EXPECT_EQ(kind, 1);
  EXPECT_FALSE(IsMLStringAttribute(15, "plain", kind));
  EXPECT_FALSE(IsMLStringAttribute(12, "plain", kind));

  // The LOCAL list of 102 replaces the ROM list completely; 103 has only a ROM entry, and 104 has
  // none, which gives an empty list rather than an error.
  EXPECT_EQ(GetObjectAttributeList(102), (std::vector<uint16_t>{20}));
  EXPECT_EQ(GetObjectAttributeList(103), (std::vector<uint16_t>{12}));
  EXPECT_TRUE(GetObjectAttributeList(104).empty());
  uint8_t buffer[2] = {};
  const uint16_t present[] = {30, 20};
  // Only 20 is in the LOCAL list of 102, so one bit is written and it is set; 30 is present but
  // ignored.
  EXPECT_EQ(WriteAttributePresenceBits(102, buffer, present), 1u);
  EXPECT_EQ(Bits(buffer, 0, 1), "1");
  EXPECT_EQ(WriteAttributePresenceBits(104, buffer, present), 0u);
}

TEST_F(DataDictionaryLookups, ObjectAttributesByTheirCatalogueType) {
  testutil::TempDir cat;
  chartfix::WriteCatalogues(cat, "LONGAT|12|aLONG|-99999|99999999\nOBJNAM|78|aSTRING|0\n",
                            "PNTOBJ|102|P|5|Point object|LONGAT|OBJNAM\n");
  LoadChartDictionaries(chartfix::AttrPath(cat), chartfix::ObjPath(cat));
  SetCheckMode(16);
  ChartObject object;
  object.classCode = 102;
  // 12: aLONG with the LOCAL packing: DIV_10 of 1235 - 5 is 12300, in 32 bits.
  const int32_t v = 1235;
  uint8_t buffer[64] = {};
  // The catalogue type aLONG picks number packing, and the dictionary's LOCAL record of 12 gives
  // its width, conversion and offset. Writing starts at bit 3.
  uint32_t n = EncodeObjectAttributes(&object, buffer, 3, reinterpret_cast<const uint8_t*>(&v), 12);
  EXPECT_EQ(Bits(buffer, 3, n), "00001100" "00110000" + std::string(16, '0'));  // 12300 = 0x300C
  // 78: a multi-language text, English only.
  MLString own;
  own.Add8("NORD", 0);
  // The text is upper-cased to NORD and written as the English piece.
  n = EncodeObjectAttributes(&object, buffer, 3, reinterpret_cast<const uint8_t*>("nord"), 78);
  EXPECT_EQ(Bits(buffer, 3, n), Written(own));
}

}  // namespace
