// The object and attribute dictionaries: record packing, quantities and
// units, the speed list, the no-multi-complex skip, bit-pointer kinds,
// translations, and the checks and sorting of the loaded tables.
#include "map/chartdata/data_dictionary.h"

#include "dictionary_fixture.h"
#include "map/chartdata/dictionary_checks.h"

namespace {

using dicttest::DictionaryTest;
using dicttest::kFatal;
using dicttest::Text;

// Writes dictionary files into the fixture's folder and loads them. LoadAttributes loads the
// library strings before the attribute dictionaries, the order every load in this file follows.
class DataDictionaryTest : public DictionaryTest {
 protected:
  void WriteAttributes(const std::string& rom, const std::string& local) {
    Write("dat1/kr52attr.rom", rom);
    Write("dat1/ENG/kr52attr.ENG.dic", local);
    Write("dat1/ENG/KR52Strings.ENG.dic", "S|1|0|Number\n");
  }
  testutil::Outcome LoadAttributes() {
    return Run([&] {
      LoadLibraryStrings(Folder());
      LoadAttributeDictionaries(Folder());
    });
  }
  void WriteObjects(const std::string& rom, const std::string& local) {
    Write("dat1/kr52obj.rom", rom);
    Write("RealKR52Obj.ENG.dic", local);
  }
};

// Records are |-separated fields, followed by tab-indented value lines and an >>>END<<< marker.
// The local file declares no attributes, so both records come from the ROM table.
TEST_F(DataDictionaryTest, AttributeRecordPacksItsFields) {
  WriteAttributes("PLENA|DRVAL1|eLIST|etNONE|12|DIV_10|3|-2|Depths|Meters|Feet|Depth\n\ta\n\tb\n\t>>>END<<<\n"
                  "PLENA|PICREP|eCSTRING|etNONE|32|EXT_RULE|15|0|Number|NoUnit|NoUnit|Pic\n\t>>>END<<<\n",
                  "NumOfAttributes:0\n");
  testutil::Outcome o = LoadAttributes();
  ASSERT_FALSE(o.exited()) << o.out;
  const DataDictionaryTables& d = DataDictionary();
  ASSERT_EQ(d.attributes.size(), 2u);
  std::array<uint8_t, 22> expected = {87, 0, 0x35, 0x61, 0, 0xFE, 0xFF, 0xFF, 0xFF, 2, 1, 13,
                                      0,  0, 0,    0,    2, 0, 0,    0,    0,    0};
  EXPECT_EQ(d.attributes[0].Pack(), expected);
  // ValueBits 32 is stored as 0.
  EXPECT_EQ(d.attributes[1].Pack()[3], 0x07);
  EXPECT_EQ(d.attributes[1].Pack()[2], 0xF2);
  EXPECT_EQ(d.romQuantityCount, 3);
  EXPECT_EQ(d.localAttributes, 0);
}

// Each case has one bad field: an unknown quantity name, an unknown type keyword, or ValueBits 40,
// which is out of range. Each ends the run with its message followed by kFatal.
TEST_F(DataDictionaryTest, UnknownKeywordsEndTheRun) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"PLENA|DRVAL1|eINT|etNONE|12|AS_IS|0|0|Furlongs|Meters|Meters|D\n\t>>>END<<<\n",
       "Error: Variabile not found: Furlongs\n\n"},
      {"PLENA|DRVAL1|eINTEGER|etNONE|12|AS_IS|0|0|Depths|Meters|Meters|D\n\t>>>END<<<\n",
       "Error: Variabile not found: eINTEGER\n\n"},
      {"PLENA|DRVAL1|eINT|etNONE|40|AS_IS|0|0|Depths|Meters|Meters|D\n\t>>>END<<<\n",
       "Error: Attribute DRVAL1: ValueBits 40 or CountBits 0 out of range\n"},
  };
  for (const Case& c : cases) {
    WriteAttributes(c.line, "");
    testutil::Outcome o = LoadAttributes();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.out.ends_with(c.message + kFatal)) << o.out;
  }
}

// The local ___kph list takes its values from Kph.txt, ahead of its own value line. 30 is kept, 0
// gives no value, and 300 becomes 250 with a warning.
TEST_F(DataDictionaryTest, SpeedListComesFromKphTxt) {
  std::string local = "EN|0|PLENA|___kph|eLIST|etNONE|8|AS_IS|4|0|Speed|Knots|Knots|Speed\n\tfrom file\n\t>>>END<<<\n";
  WriteAttributes("", local);
  Write("Kph.txt", "30\n0\n300\n");
  testutil::Outcome o = LoadAttributes();
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("Speed limit over 255. It will be set to 250.\n"), std::string::npos);
  const AttributeText& t = DataDictionary().attributeTexts.at(0);
  ASSERT_EQ(t.values.size(), 3u);
  EXPECT_EQ(Text(t.values[0].text), "30");
  EXPECT_EQ(Text(t.values[1].text), "250");
  EXPECT_EQ(Text(t.values[2].text), "from file");
  EXPECT_EQ(DataDictionary().attributes[0].valueCount, 3);

  // Without Kph.txt, the load warns and keeps only the dictionary's own value.
  std::filesystem::remove(dir / "Kph.txt");
  ClearDataDictionary();
  o = LoadAttributes();
  EXPECT_NE(o.out.find("\n\nWarning : Kph table missing!!!!!!!!!!!!!!!!!!!!!.\n\n"), std::string::npos);
  EXPECT_EQ(DataDictionary().attributeTexts.at(0).values.size(), 1u);
}

// With SetNoMultiComplex set, the local SPDLIM attribute and the MCOBJ1 object are skipped. One of
// each remains: DRVAL1 (code 87) and PICPNT (class 423).
TEST_F(DataDictionaryTest, NoMultiComplexSkipsLocalEntries) {
  WriteAttributes("", "EN|0|PLENA|SPDLIM|eINT|etNONE|8|AS_IS|0|0|Speed|Knots|Knots|Limit\n\tEN|0|\tvalue\n\t>>>END<<<\n"
                      "EN|0|PLENA|DRVAL1|eINT|etNONE|8|AS_IS|0|0|Depths|Meters|Meters|Depth\n"
                      "EN|0|\tshallow\n\t>>>END<<<\n");
  WriteObjects("", "NumOfObjects:2\nEN|0|MCOBJ1|FALSE|Multi|SPDLIM\nEN|0|PICPNT|FALSE|Picture|PICREP\n");
  SetNoMultiComplex(true);
  testutil::Outcome o = Run([&] {
    LoadLibraryStrings(Folder());
    LoadAttributeDictionaries(Folder());
    LoadObjectDictionary(Folder());
  });
  ASSERT_FALSE(o.exited()) << o.out;
  const DataDictionaryTables& d = DataDictionary();
  EXPECT_EQ(d.localAttributes, 1);
  ASSERT_EQ(d.attributes.size(), 1u);
  EXPECT_EQ(d.attributes[0].code, 87);
  // A value line with the language prefix loses it.
  ASSERT_EQ(d.attributeTexts[0].values.size(), 1u);
  EXPECT_EQ(Text(d.attributeTexts[0].values[0].text), "shallow");
  EXPECT_EQ(d.localObjects, 1);
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].classCode, 423);
}

// FALSE gives kind 0 and TRUE kind 1, and the fields 3|7 give kind 4 with value 7. The unknown
// attribute name NOSUCH and the unknown class name UNKNWN become 65535, and a record with no
// attribute fields has attributeCount 0.
TEST_F(DataDictionaryTest, BitPointerKindsAndAttributeLists) {
  WriteObjects("PLENA|PICPNT|FALSE|Picture|PICREP\nPLENA|CELLFR|3|7|Frame|DRVAL1|NOSUCH\nPLENA|UNKNWN|TRUE|X\n",
               "NumOfObjects:0\n");
  testutil::Outcome o = Run([&] { LoadObjectDictionary(Folder()); });
  ASSERT_FALSE(o.exited()) << o.out;
  const DataDictionaryTables& d = DataDictionary();
  ASSERT_EQ(d.objects.size(), 3u);
  EXPECT_EQ(d.objects[0].bitPointerKind, 0);
  EXPECT_EQ(d.objects[0].bitPointerValue, 0);
  EXPECT_EQ(d.objectTexts[0].attributes, std::vector<uint16_t>({151}));
  EXPECT_EQ(d.objects[1].bitPointerKind, 4);
  EXPECT_EQ(d.objects[1].bitPointerValue, 7);
  EXPECT_EQ(Text(d.objectTexts[1].name), "Frame");
  EXPECT_EQ(d.objectTexts[1].attributes, std::vector<uint16_t>({87, 65535}));
  EXPECT_EQ(d.objects[2].classCode, 65535);
  EXPECT_EQ(d.objects[2].bitPointerKind, 1);
  EXPECT_EQ(d.objects[2].attributeCount, 0);
}

// The Italian files add language-1 names and values to the English records, and Text(x, i) reads
// language i. The Italian object line also lists DRVAL1, which is appended after PICREP.
TEST_F(DataDictionaryTest, FurtherLanguagesTranslateNamesAndValues) {
  AddLanguage("<IT>");
  SetLanguageInfo("<IT>", UnicodeString("Italiano"), "ITA", 1);
  WriteAttributes("", "EN|0|PLENA|DRVAL1|eLIST|etNONE|8|AS_IS|0|0|Depths|Meters|Meters|Depth\n\tlow\n\thigh\n\t>>>END<<<\n");
  Write("dat1/ITA/kr52attr.ITA.dic",
        "IT|1|PLENA|DRVAL1|eLIST|etNONE|8|AS_IS|0|0|Profondita|Metri|Metri|Profondita\n\tbasso\n\talto\n\t>>>END<<<\n");
  Write("dat1/ITA/KR52Strings.ITA.dic", "S|1|2|Profondita\nS|0|1|Metri\n");
  WriteObjects("", "NumOfObjects:1\nEN|0|PICPNT|FALSE|Picture|PICREP\n");
  Write("RealKR52Obj.ITA.dic", "NumOfObjects:1\nIT|1|PICPNT|FALSE|Immagine|PICREP|DRVAL1\n");
  testutil::Outcome o = Run([&] {
    LoadLibraryStrings(Folder());
    LoadAttributeDictionaries(Folder());
    LoadObjectDictionary(Folder());
  });
  ASSERT_FALSE(o.exited()) << o.out;
  const DataDictionaryTables& d = DataDictionary();
  const AttributeText& t = d.attributeTexts.at(0);
  EXPECT_EQ(Text(t.name, 1), "Profondita");
  ASSERT_EQ(t.values.size(), 2u);
  EXPECT_EQ(Text(t.values[1].text, 0), "high");
  EXPECT_EQ(Text(t.values[1].text, 1), "alto");
  EXPECT_EQ(d.localQuantityUsage[2], 1);  // counted once, by the first language
  EXPECT_EQ(Text(d.objectTexts.at(0).name, 1), "Immagine");
  EXPECT_EQ(d.objectTexts[0].attributes, std::vector<uint16_t>({151, 87}));
}

// List values are created by the language of index 0 only: a run whose first
// selected language is another one names its records in that language, but
// its value lines (and the speed list) have no values to translate.
TEST_F(DataDictionaryTest, ValuesAreCreatedOnlyByLanguageIndexZero) {
  SetLanguageInfo("<EN>", UnicodeString("English"), "ENG", 0);
  AddLanguage("<IT>");
  SetLanguageInfo("<IT>", UnicodeString("Italiano"), "ITA", 1);
  Write("dat1/kr52attr.rom", "");
  Write("dat1/ITA/KR52Strings.ITA.dic", "S|1|0|Numero\n");
  Write("dat1/ITA/kr52attr.ITA.dic",
        "IT|1|PLENA|DRVAL1|eLIST|etNONE|8|AS_IS|0|0|Depths|Meters|Meters|Profondita\n\tbasso\n\talto\n\t>>>END<<<\n"
        "IT|1|PLENA|___kph|eLIST|etNONE|8|AS_IS|4|0|Speed|Knots|Knots|Velocita\n\t>>>END<<<\n");
  Write("Kph.txt", "30\n50\n");
  testutil::Outcome o = LoadAttributes();
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("Reading " + Folder() + "\\ITA\\kr52attr.ITA.dic\n"), std::string::npos) << o.out;
  const DataDictionaryTables& d = DataDictionary();
  ASSERT_EQ(d.localAttributes, 2);
  ASSERT_EQ(d.attributeTexts.size(), 2u);
  // The records and their fields are there, named in Italian only.
  EXPECT_EQ(d.attributes[0].code, 87);
  EXPECT_EQ(d.attributes[0].valueBits, 8);
  EXPECT_EQ(d.attributes[1].code, 450);
  EXPECT_EQ(d.attributes[1].countBits, 4);
  EXPECT_EQ(Text(d.attributeTexts[0].name, 1), "Profondita");
  EXPECT_EQ(Text(d.attributeTexts[0].name, 0), "<none>");
  EXPECT_EQ(d.localQuantityUsage[2], 1);
  EXPECT_EQ(d.localQuantityUsage[10], 1);
  // No values: neither the value lines nor Kph.txt made any.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(d.attributeTexts[i].values.empty()) << i;
    EXPECT_EQ(d.attributeTexts[i].valueCount, 0) << i;
    EXPECT_EQ(d.attributes[i].valueCount, 0) << i;
  }
  // Kph.txt exists, yet it is neither read nor mentioned in the output.
  EXPECT_EQ(o.out.find("Kph"), std::string::npos) << o.out;
}

// The lookup accepts the lower-case "picrep", and unknown names give 65535. In the hex rows, "G1"
// gives 1, consistent with HexDigitValue returning 0 for a character that is not a hex digit.
TEST_F(DataDictionaryTest, CodeLookups) {
  EXPECT_EQ(FindAttrCode("picrep"), 151);
  EXPECT_EQ(FindAttrCode("MARKER"), 182);
  EXPECT_EQ(FindAttrCode("CATCRS"), 194);
  EXPECT_EQ(FindAttrCode("NOSUCH"), 65535);
  EXPECT_EQ(FindExtraAttrCode("PICREP"), 65535);
  struct Hex {
    const char* text;
    bool skip;
    uint32_t value;
  } hex[] = {{"", false, 0}, {"1aF", false, 0x1AF}, {"0x1F", true, 0x1F}, {"0x", true, 0}, {"FFFFFFFF", false, 0xFFFFFFFF},
             {"G1", false, 1}};
  for (const Hex& h : hex) EXPECT_EQ(HexToLong(h.text, h.skip), h.value) << h.text;
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_EQ(HexDigitValue('z'), 0);
}

// Tables made in memory for the checks.
void AddObject(uint16_t code, std::vector<uint16_t> attributes) {
  DataDictionaryTables& d = DataDictionary();
  DataObject o;
  o.classCode = code;
  ObjectText t;
  t.classCode = code;
  t.attributes = std::move(attributes);
  d.objects.push_back(o);
  d.objectTexts.push_back(std::move(t));
}

// Classes 297 and 422, and likewise 242 and 421, must list the same attributes in the same order.
// A third class, 242 alongside the 297 and 422 pair, does not trigger the check.
TEST_F(DataDictionaryTest, TwinObjectsMustHaveTheSameDefinition) {
  struct Case {
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> objects;
    std::string message;
  } cases[] = {
      {{{297, {10, 20}}, {422, {10, 20, 30}}}, "Objects TIDSTR and TIBSTR must have the same definition.\n"},
      {{{242, {1}}, {421, {2}}}, "Objects TIDHGH and TIBHGH must have the same definition.\n"},
      {{{297, {10, 20}}, {422, {20, 10}}}, "Objects TIDSTR and TIBSTR must have the same definition.\n"},
      {{{297, {10, 20}}, {422, {10, 20}}, {242, {5}}}, ""},
  };
  for (const Case& c : cases) {
    ClearDataDictionary();
    for (const auto& [code, list] : c.objects) AddObject(code, list);
    DataDictionary().romObjects = static_cast<uint16_t>(c.objects.size());
    testutil::Outcome o = testutil::CaptureRun([] { CheckTwinObjectDefinitions(); });
    if (c.message.empty()) {
      EXPECT_FALSE(o.exited()) << o.out;
    } else {
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.out, "Error: " + c.message + "\n" + kFatal);
    }
  }
}

// The table rows give class, indexing attribute and indexed attribute. Class 500's local entry
// must contain 7, and 9 must come directly after it: {7, 12, 9} fails even though 9 is later in
// the list. Class 501 has no entry at all.
TEST_F(DataDictionaryTest, IndexedAttributesFollowTheirBitPointerOrder) {
  struct Case {
    std::vector<uint16_t> list;
    std::string message;
  } cases[] = {
      {{7, 9, 12}, ""},
      {{7, 12, 9}, "\nDics Problem: Obj 500 must has attribute 9 after 7 because indexed by a bit pointer\n"},
      {{12, 9, 7}, "\nDics Problem: Obj 500 must has attribute 9 after 7 because indexed by a bit pointer\n"},
      {{12, 9}, "\nDics Problem: Obj 500 does not have attr 7 as possible attribute (This attr must be indexed)\n"},
      {{}, "\nDics Problem: Obj 500 does not have attr 7 as possible attribute (This attr must be indexed)\n"},
  };
  for (const Case& c : cases) {
    ClearDataDictionary();
    AddObject(500, {7, 12, 9});  // a ROM class is not checked
    AddObject(500, c.list);
    DataDictionary().romObjects = 1;
    DataDictionary().localObjects = 1;
    testutil::Outcome o = testutil::CaptureRun(
        [] { CheckIndexedAttributes({{501, 1, 2}, {500, 7, 9}, {500, 12, 0}}); });
    if (c.message.empty()) {
      EXPECT_FALSE(o.exited()) << o.out;
    } else {
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.out, "Error: " + c.message + "\n" + kFatal);
    }
  }
}

// The ROM section (first 3) and the local section (last 2) are each sorted by code on their own,
// and texts move with their records. 30, 10, 20 becomes 10, 20, 30, and 5, 1 becomes 1, 5.
TEST_F(DataDictionaryTest, SortingKeepsRomAndLocalApartAndRecordsWithTheirTexts) {
  DataDictionaryTables& d = DataDictionary();
  for (uint16_t code : {30, 10, 20, 5, 1}) {
    DataAttribute a;
    a.code = code;
    a.valueCount = code;
    AttributeText t;
    t.code = code;
    t.name.Add8(std::to_string(code), 0);
    d.attributes.push_back(a);
    d.attributeTexts.push_back(std::move(t));
    AddObject(static_cast<uint16_t>(code + 100), {code});
  }
  d.romAttributes = d.romObjects = 3;
  d.localAttributes = d.localObjects = 2;
  SortDataAttributes();
  SortDataObjects();
  std::vector<uint16_t> codes, objects;
  for (size_t i = 0; i < 5; ++i) {
    codes.push_back(d.attributes[i].code);
    EXPECT_EQ(d.attributes[i].valueCount, d.attributes[i].code);
    EXPECT_EQ(Text(d.attributeTexts[i].name), std::to_string(d.attributes[i].code));
    objects.push_back(d.objects[i].classCode);
    EXPECT_EQ(d.objectTexts[i].classCode, d.objects[i].classCode);
    EXPECT_EQ(d.objectTexts[i].attributes.at(0) + 100, d.objects[i].classCode);
  }
  EXPECT_EQ(codes, std::vector<uint16_t>({10, 20, 30, 1, 5}));
  EXPECT_EQ(objects, std::vector<uint16_t>({110, 120, 130, 101, 105}));
}

// Each count is right-aligned in its column after the ROM or LOCAL label.
TEST_F(DataDictionaryTest, CountsArePrintedInTheirColumns) {
  DataDictionary().romObjects = 3;
  DataDictionary().localObjects = 2;
  DataDictionary().romAttributes = 12;
  DataDictionary().localAttributes = 1;
  testutil::Outcome o = testutil::CaptureRun([] { PrintDictionaryCounts(); });
  EXPECT_EQ(o.out,
            "  DATA OBJ  ROM:        3, LOCAL:        2\n"
            "  DATA ATTR ROM:       12, LOCAL:        1\n"
            "  HINST                    LOCAL:        0\n"
            "  ORDER OBJ                LOCAL:        0\n"
            "  DISP  OBJ                LOCAL:                0\n");
}

}  // namespace
