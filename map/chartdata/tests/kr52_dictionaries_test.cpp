// The KR52 loaders: hints, library strings, the order dictionary and the
// whole load of a small dictionary folder.
#include "map/chartdata/kr52_dictionaries.h"

#include <filesystem>

#include "dictionary_fixture.h"

namespace {

using dicttest::DictionaryTest;
using dicttest::kFatal;
using dicttest::Text;

// Adds a folder to the fixture whose files use only the acronyms the fixture registers, so every
// code lookup during a full load succeeds.
class Kr52Test : public DictionaryTest {
 protected:
  // A minimal complete folder: every file LoadDictionaries opens.
  void WriteFolder() {
    // Two library strings that the ENG attribute file's quantity and unit words are matched
    // against.
    Write("dat1/ENG/KR52Strings.ENG.dic", "S|1|2|Depths\nS|0|1|Meters\n");
    // Of the two hint lines, only the PLENA one is kept, since LocalHints ends with a single
    // entry.
    Write("dat1/ENG/kr52hins.ENG.dic", "PLENA|H1|Local hint\nMARE|H2|other\n");
    Write("dat1/kr52hins.ROM", "PLENA|R1|Rom hint\n");
    // PICREP is attribute 151 in the fixture. Its one value, "jpeg", is given on the indented
    // lines up to >>>END<<<.
    Write("dat1/kr52attr.rom",
          "PLENA|PICREP|eCSTRING|etNONE|8|AS_IS|0|0|Number|Number|Number|Picture\"\n\tjpeg\n\t>>>END<<<\n");
    // DRVAL1 is attribute 87. The name's trailing '~' does not reach the result, and -5 becomes
    // its offset.
    Write("dat1/ENG/kr52attr.ENG.dic",
          "EN|0|PLENA|DRVAL1|eINT|etNONE|12|DIV_10|0|-5|Depths|Meters|Feet|Depth range~\n\t>>>END<<<\n");
    // PICPNT (423) marked FALSE with one attribute gives bitPointerKind 0. The object file below
    // gives CELLFR (217), marked TRUE, kind 1 with two attributes.
    Write("dat1/kr52obj.rom", "PLENA|PICPNT|FALSE|Picture point|PICREP\n");
    // This file sits at the root of the working folder rather than in dat1, and it is the last one
    // LoadDictionaries reads.
    Write("RealKR52Obj.ENG.dic", "NumOfObjects:1\nEN|0|CELLFR|TRUE|Cell frame|DRVAL1|PICREP\n");
  }
};

TEST_F(Kr52Test, LoadsEveryDictionaryOfTheFolder) {
  WriteFolder();
  testutil::Outcome o = Run([&] { LoadDictionaries(Folder()); });
  ASSERT_FALSE(o.exited()) << o.out;
  std::string folder = Folder();
  // Each file announces its readers before its name. The text is compared exactly as printed,
  // spelling included.
  EXPECT_EQ(o.out, "ASCII Reader\nReading " + folder + "\\ENG\\KR52Strings.ENG.dic\n"
                   "ASCII Reader\nASCII Reader\nUTF-16 Litte Endian Reader\nReading " + folder +
                   "\\ENG\\kr52hins.ENG.dic\n"
                   "ASCII Reader\nASCII Reader\nUTF-16 Litte Endian Reader\nReading KR52HINS.ROM file\n"
                   "ASCII Reader\nASCII Reader\nUTF-16 Litte Endian Reader\n"
                   "ASCII Reader\nASCII Reader\nUTF-16 Litte Endian Reader\nReading " + folder +
                   "\\ENG\\kr52attr.ENG.dic\n"
                   "ASCII Reader\nASCII Reader\nUTF-16 Litte Endian Reader\nReading KR52OBJ.ROM\n"
                   "ASCII Reader\nReading RealKR52Obj.ENG.dic\n");
  EXPECT_EQ(DictionariesLoaded(), 1);
  ASSERT_EQ(LocalHints().entries.size(), 1u);
  EXPECT_EQ(LocalHints().count, 1);
  EXPECT_EQ(LocalHints().entries[0].key, "H1");
  EXPECT_EQ(Text(LocalHints().entries[0].text), "Local hint");
  ASSERT_EQ(RomHints().entries.size(), 1u);
  EXPECT_EQ(Text(RomHints().entries[0].text), "Rom hint");

  const DataDictionaryTables& d = DataDictionary();
  EXPECT_EQ(d.romAttributes, 1);
  EXPECT_EQ(d.localAttributes, 1);
  ASSERT_EQ(d.attributes.size(), 2u);
  EXPECT_EQ(d.attributes[0].code, 151);
  EXPECT_EQ(Text(d.attributeTexts[0].name), "Picture");  // the trailing '"' dropped
  ASSERT_EQ(d.attributeTexts[0].values.size(), 1u);
  EXPECT_EQ(Text(d.attributeTexts[0].values[0].text), "jpeg");
  EXPECT_EQ(d.attributes[0].valueCount, 1);
  EXPECT_EQ(d.romQuantityCount, 1);
  // The LOCAL attribute: quantity and unit from the library strings (slots
  // 2 and 1), the second unit from the keyword list ("Feet" 13).
  const DataAttribute& a = d.attributes[1];
  EXPECT_EQ(a.code, 87);
  EXPECT_EQ(a.quantity, 2);
  EXPECT_EQ(a.unit, 1);
  EXPECT_EQ(a.secondUnit, 13);
  EXPECT_EQ(a.offset, -5);
  EXPECT_EQ(d.localQuantityUsage[2], 1);
  EXPECT_EQ(Text(d.attributeTexts[1].name), "Depth range");

  EXPECT_EQ(d.romObjects, 1);
  EXPECT_EQ(d.localObjects, 1);
  ASSERT_EQ(d.objectTexts.size(), 2u);
  EXPECT_EQ(d.objects[0].classCode, 423);
  EXPECT_EQ(d.objects[0].bitPointerKind, 0);
  EXPECT_EQ(d.objectTexts[0].attributes, std::vector<uint16_t>({151}));
  EXPECT_EQ(d.objects[1].classCode, 217);
  EXPECT_EQ(d.objects[1].bitPointerKind, 1);
  EXPECT_EQ(d.objects[1].attributeCount, 2);
  EXPECT_EQ(d.objectTexts[1].attributes, std::vector<uint16_t>({87, 151}));
  EXPECT_EQ(Text(d.objectTexts[1].name), "Cell frame");
  // The separators are cleared again and the working files are gone.
  for (uint8_t flag : GetSeparatorTable()) EXPECT_EQ(flag, 0);
  for (const char* t : {"A.tmp", "B.tmp", "C.tmp", "D.tmp", "9.tmp", "J.tmp", "H.tmp"})
    EXPECT_FALSE(std::filesystem::exists(dir / t)) << t;
}

// Each case rebuilds the whole folder and removes one file. Clearing the data dictionary and
// library strings first makes every run start from empty tables. ends_with is used because files
// read before the missing one print their lines first.
TEST_F(Kr52Test, MissingFilesEndTheRunWithTheirLoadersMessage) {
  struct Case {
    const char* remove;
    std::string message;
  } cases[] = {
      {"dat1/ENG/KR52Strings.ENG.dic", "Error: Can not open kr52Strings.ENG.dic file\n"},
      {"dat1/ENG/kr52hins.ENG.dic", "Error: Can not open kr52hins.ENG.dic file\n"},
      {"dat1/kr52hins.ROM", "Error: Can not open kr52hins.ROM file\n"},
      {"dat1/kr52attr.rom", "Error: Can not open kr52attr.rom file\n"},
      {"dat1/ENG/kr52attr.ENG.dic", "Error: Can not open kr52attr.dic file\n"},
      {"dat1/kr52obj.rom", "Error: Can not open kr52obj.rom file\n"},
      // The object classes come from the working folder, which the message names.
      {"RealKR52Obj.ENG.dic", "Error: Can not open RealObj file " + dir.path() + "/RealKR52Obj.ENG.dic\n"},
  };
  for (const Case& c : cases) {
    ClearDataDictionary();
    ClearLibraryStrings();
    WriteFolder();
    std::filesystem::remove(dir / c.remove);
    testutil::Outcome o = Run([&] { LoadDictionaries(Folder()); });
    EXPECT_EQ(o.exitCode, 1) << c.remove;
    EXPECT_TRUE(o.out.ends_with(c.message + kFatal)) << c.remove << "\n" << o.out;
  }
}

TEST_F(Kr52Test, NoSelectedLanguageEndsTheRun) {
  WriteFolder();
  SetLanguageInfo("<EN>", UnicodeString("English"), "ENG", 0);
  // A zero last argument leaves English unselected. The check comes before any file is read, since
  // nothing else is printed.
  testutil::Outcome o = Run([&] { LoadDictionaries(Folder()); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Error: No selected languages\n" + kFatal);
}

TEST_F(Kr52Test, LibraryStringSlots) {
  Write("dat1/ENG/KR52Strings.ENG.dic",
        "S|41|99|Ninety-nine\nS|41|100|dropped\nS|41|300|Forty-four\nS|7|1|no group\nS|41|3\n"
        "S|41|5|Five\n\nS|41|6|after the empty line\n");
  // Slot 100 lies beyond 99 and is dropped, while 300 lands in slot 44 (300 - 256). Group 7 is
  // unknown and reported. A line without text leaves slot 3 empty, and the empty line stops
  // reading before slot 6.
  testutil::Outcome o = Run([&] { LoadLibraryStrings(Folder()); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("UniqueId: 7 found into dictionary can't be managed by assembler \r"), std::string::npos);
  LibraryStrings* g = LibraryStringList(41);
  EXPECT_EQ(g->lastIndex, 99);
  EXPECT_EQ(Text(g->slots[99]), "Ninety-nine");
  EXPECT_EQ(Text(g->slots[44]), "Forty-four");
  EXPECT_EQ(Text(g->slots[5]), "Five");
  EXPECT_EQ(Text(g->slots[6]), "<none>");
  EXPECT_EQ(Text(g->slots[3]), "<none>");
}

// Italian is language 1. Its hint lines only add translations to keys the English file already
// holds, so K9 is not added and the count stays 2.
TEST_F(Kr52Test, HintsOfFurtherLanguagesTranslateKnownKeys) {
  AddLanguage("<IT>");
  SetLanguageInfo("<IT>", UnicodeString("Italiano"), "ITA", 1);
  Write("dat1/ENG/kr52hins.ENG.dic", "PLENA|K1|One\nPLENA|K2|Two\n");
  Write("dat1/ITA/kr52hins.ITA.dic", "PLENA|K2|Due\nPLENA|K9|Nove\nPLENA|\nPLENA|K1|Uno\n");
  testutil::Outcome o = Run([&] { LoadLanguageHints(Folder(), LocalHints()); });
  ASSERT_FALSE(o.exited()) << o.out;
  const HintList& h = LocalHints();
  EXPECT_EQ(h.count, 2);
  ASSERT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(Text(h.entries[1].text, 1), "Due");
  // The entry without key and text became an empty line of the working
  // file, which ended the reading before "Uno".
  EXPECT_EQ(Text(h.entries[0].text, 1), "<none>");
}

TEST_F(Kr52Test, OrderDictionarySortedByClassWithItsLineNumbers) {
  Write("dat1/kr52ordr.dic", "[MARE]\n5\n>>>EOD<<<\n[PLENA]\n30\n10\n20\n>>>EOD<<<\n");
  testutil::Outcome o = Run([&] { LoadOrderDictionary(Folder()); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(o.out, "Reading KR52ORDR.DIC file\n");
  const std::vector<OrderEntry>& t = OrderTable();
  // Only the [PLENA] block reaches the table. Its entries are sorted by class code, each keeping
  // its position in the block; 30 came first, so its order is 0.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].classCode, 10);
  EXPECT_EQ(t[0].order, 1);
  EXPECT_EQ(t[1].classCode, 20);
  EXPECT_EQ(t[1].order, 2);
  EXPECT_EQ(t[2].classCode, 30);
  EXPECT_EQ(t[2].order, 0);
  // The load's working file 8.tmp does not remain in the working folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "8.tmp"));
}

TEST_F(Kr52Test, BrokenOrderFilesEndTheRun) {
  struct Case {
    std::string file, message;
  } cases[] = {
      {"Entries:1\n5\n", "Error: Expected KeyWord NumOfEntries\n" + kFatal},
      {"NumOfEntries:2\n5\nFive\n", "Reading KR52ORDR.DIC file\nInvalid class code in KR52ORDR.DIC file: Five\n" + kFatal},
  };
  // ReadOrderDictionaryFile reads the working form directly. A wrong header keyword fails before
  // the reading line, and a non-numeric class code fails after it. A missing file prints its
  // message without the Error: prefix.
  for (const Case& c : cases) {
    Write("8.tmp", c.file);
    testutil::Outcome o = Run([&] { ReadOrderDictionaryFile("8.tmp"); });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, c.message);
  }
  testutil::Outcome o = Run([&] { ReadOrderDictionaryFile("missing.tmp"); });
  EXPECT_EQ(o.out, "Can not open KR52ORDR.DIC file\n" + kFatal);
}

}  // namespace
