// The database side of the cartridge, read back through a reader of its own:
// pictures of every kind prepared by the palette tool stand-in from real
// files, the database records and their pointers, the references of
// attribute 633, the bit-pointer files, the code table, the road graph
// block and the start index.
#include "map/core/tests/cartridge_so_far.h"
#include "map/assembly/sections/database_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "map/assembly/objects/admin_areas.h"
#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/objects/indexed_attributes.h"
#include "map/core/cartridge_file.h"
#include "map/core/tests/readers/cartridge_walker.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/sections/cell_sections.h"
#include "map/assembly/cells/chain_import.h"
#include "map/core/tests/readers/database_reader.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/run_settings.h"
#include "map/core/tests/readers/envelope_reader.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/tests/chart_fixture.h"
#include "map/chartdata/tests/huffman_fixture.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"
#include "map/assembly/objects/road_maneuvers.h"
#include "map/assembly/objects/road_network.h"
#include "map/assembly/sections/section_sequence.h"
#include "map/assembly/objects/tests/png_fixture.h"

namespace {

using pngfixture::SavePng;

using testutil::CaptureRun;
using testutil::Outcome;
using testutil::TempDir;

const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

const char* kAttributeLines =
    "OBJNAM|78|aSTRING|0\n"
    "PICREP|87|aSTRING|0\n"
    "OLACAT|597|aBYTE|1|30\n"
    "MMEDIA|633|aSTRING|0\n";
const char* kAcronyms = "OBJNAM|PICREP|OLACAT|MMEDIA";

std::string ObjectLines() {
  std::string s;
  for (auto [acronym, code] : std::vector<std::pair<const char*, int>>{
           {"PICPNT", 423}, {"PNTOBJ", 102}, {"MULTIA", 241}, {"MULTIB", 243}, {"MULTIC", 244}, {"INDEXA", 424}})
    s += std::string(acronym) + "|" + std::to_string(code) + "|P|5|Object|" + kAcronyms + "\n";
  return s;
}

// Seven-bit codes for every character the texts use.
std::vector<hufftest::Code> Table() {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789,:._ |-&";
  std::vector<hufftest::Code> codes;
  auto seven = [](int n) {
    std::string b;
    for (int i = 6; i >= 0; --i) b += (n >> i & 1) ? '1' : '0';
    return b;
  };
  codes.push_back({"", seven(0)});
  for (size_t i = 0; i < chars.size(); ++i) codes.push_back({std::string(1, chars[i]), seven(static_cast<int>(i) + 1)});
  return codes;
}

uint32_t Le32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Bits of a byte string, most significant first.
uint32_t BitsAt(const std::string& s, uint64_t from, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t p = from + i;
    v = v << 1 | ((static_cast<uint8_t>(s[p / 8]) >> (7 - p % 8)) & 1);
  }
  return v;
}

// The smallest section start the header gives behind at: where the section
// that starts at `at` must end.
uint32_t NextSectionStart(const envelope::Envelope& e, uint32_t at) {
  uint32_t next = static_cast<uint32_t>(e.bytes.size());
  for (const auto& [name, value] : e.offsets) {
    uint32_t start = e.SectionStart(name);
    if (start > at && start < next) next = start;
  }
  return next;
}

class DatabaseSide : public testing::Test {
 protected:
  void SetUp() override {
    saved = Settings;
    Settings.LevelLetter = "F";
    Settings.CellFactor = 1.0;
    Settings.ProgramFolder = std::string(NAVIMBRA_BIN) + "/";
    Settings.BaseName = "EUR12345";
    Settings.DictionaryFolder = dir.path();
    Settings.PortsFlag = 0;
    Settings.TidesFlag = 0;
    ResetAll();
    Cartridge.fileName = "EUR12345.C04";
    Cartridge.description = "TEST";
    Cartridge.contentLetters = "t";

    chartfix::WriteCatalogues(catalogues, kAttributeLines, ObjectLines());
    LoadChartDictionaries(chartfix::AttrPath(catalogues), chartfix::ObjPath(catalogues));
    DataDictionaryTables& d = DataDictionary();
    for (uint16_t code : {78, 597, 633}) {
      DataAttribute a;
      a.code = code;
      a.valueBits = 8;
      a.countBits = 3;
      d.attributes.push_back(a);
    }
    d.romAttributes = static_cast<uint16_t>(d.attributes.size());
    for (auto [cls, codes] : std::vector<std::pair<uint16_t, std::vector<uint16_t>>>{{423, {633, 78}}, {102, {78, 597}}}) {
      ObjectText o;
      o.classCode = cls;
      o.attributes = codes;
      d.objectTexts.push_back(std::move(o));
    }
    d.romObjects = static_cast<uint16_t>(d.objectTexts.size());

    AddLanguage("<EN>");
    SetLanguageInfo("<EN>", UnicodeString("English"), "ENG", 1);
    hufftest::LoadTables(tables, Table(), Table());
    testutil::WriteAll(dir / "G.tmp", "NumberOfClasses:0\n");
    Outcome o = CaptureRun([&] { ReadDisplayDictionaryFile(dir / "G.tmp", dir.path(), NoClass); });
    ASSERT_FALSE(o.exited()) << o.out;
    testutil::WriteAll(dir / "fonts.txt", "NumOfFonts:0\n");
    testutil::WriteAll(dir / "EUR12345.HFT", "eight");
    testutil::WriteAll(dir / "EUR12345.16HFT", "sixteen");
    testutil::WriteAll(dir / "AclParam.txt", "A=1,B=1,C=1,D=1\n");
    CaptureRun([] { ReadRoyaltySection("EUR12345.ROY"); });

    SetCheckMode(16);
    NewChart();
    SetChartExtent(0, 0, 32000, 32000);
  }
  void TearDown() override {
    ResetAll();
    Settings = saved;
  }
  static uint16_t NoClass(const std::string&) { return 65535; }
  void ResetAll() {
    ResetCartridgeOutput();
    ResetConversion();
    ResetDatabaseSections();
    ResetAdminAreas();
    ResetRoadNetwork();
    ClearDataDictionary();
    ClearKr52Dictionaries();
    ClearLibraryStrings();
    ClearLanguages();
    ReleaseChart();
    SetMessageHook(nullptr);
    SetCheckMode(0);
  }

  ChartObject* Point(uint16_t cls) {
    EntityPoint p{{100, 100, 100, 100, 0, 0}};
    return NewPointObject(cls, AddEntityPoint(p));
  }
  // Converts one object into the cell; its DB index.
  uint32_t Convert(CellElements& cell, uint16_t cls, const std::string& name, const std::string& pictures = "",
                   int anticlutter = 0) {
    ChartObject* o = Point(cls);
    if (!name.empty()) { EXPECT_EQ(attrval::SetText(o, 78, name), 1); }
    if (!pictures.empty()) { EXPECT_EQ(attrval::SetText(o, 87, pictures), 1); }
    if (anticlutter) { EXPECT_EQ(attrval::SetNumber(o, 597, anticlutter), 1); }
    uint32_t db = 0;
    Outcome out = CaptureRun([&] { ConvertObjectAttributes(o, db, 7, cell); });
    EXPECT_FALSE(out.exited()) << out.out;
    return db;
  }
  void SaveTile(const std::string& name, std::string& bytes) {
    plat::Bitmap bmp;
    plat::NewBitmap(48, 32, 200, 60, 20, &bmp);
    for (size_t i = 0; i < bmp.rgb.size() / 3; ++i) bmp.rgb[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(plat::SaveJpeg(bmp, dir / name, 85));
    ASSERT_TRUE(plat::ReadFileBytes(dir / name, &bytes));
  }
  // Runs writers in a new cartridge file; the patch pass is run too.
  template <class F>
  Outcome InCartridge(F&& writers) {
    testutil::ScopedCwd here(dir.path());
    Outcome o = CaptureRun([&] {
      CreateCartridgeFile();
      writers();
      CloseCartridgeFile();
      WriteLeftOvers();
    });
    if (!o.exited()) file = CartridgeSoFar();
    return o;
  }
  uint32_t HeaderLong(size_t at) const { return Le32At(file, at); }

  DriverSettings saved;
  TempDir dir, catalogues, tables;
  testutil::ScopedCwd cwd{dir.path()};
  std::string file;
};

// A record's bytes as the database must hold them: the leading byte, then
// the data.
struct SavedRecord {
  uint8_t lead = 0;
  std::string data;
};
std::map<uint32_t, SavedRecord> SaveRecords() {
  std::map<uint32_t, SavedRecord> out;
  for (CellElements* cell : Conversion().cells)
    for (const ElementRecord* r = cell->records; r; r = r->next)
      out[r->dbIndex] = {r->anticlutter, std::string(r->data.begin(), r->data.begin() + r->dataSize)};
  return out;
}

TEST_F(DatabaseSide, WholeSequenceStoresPicturesAndRecordsWherePointersAndReferencesSay) {
  std::string tile1, tile2, pngBytes;
  SaveTile("N453000_E0091200.JPG", tile1);
  SaveTile("N453000_E0091300.JPG", tile2);
  SavePng(dir / "sign.png");
  ASSERT_TRUE(plat::ReadFileBytes(dir / "sign.png", &pngBytes));
  const std::string mp3Body(200, 'm');
  testutil::WriteAll(dir / "horn.mp3", mp3Body + "TAG" + std::string(125, 't'));

  CellRecord a, b;
  a.column = 7;
  a.row = 9;
  const uint32_t tileSign = Convert(a, 423, "TILE", "N453000_E0091200.JPG|sign.png&Sign board");
  EXPECT_EQ(Convert(a, 423, "TILE", "N453000_E0091200.JPG|sign.png&Sign board"), tileSign);  // shared
  const uint32_t named = Convert(a, 102, "NAME", "", 5);
  b.column = 8;
  b.row = 9;
  const uint32_t sounds = Convert(b, 423, "SOUND", "horn.mp3|bell.wl|readme.txt");
  const uint32_t second = Convert(b, 423, "T2", "N453000_E0091300.JPG");
  const uint32_t again = Convert(b, 423, "T3", "N453000_E0091200.JPG");
  ASSERT_EQ(Conversion().multimedia.size(), 6u);
  CaptureRun([] { ReSortWrkDBList(); });
  const std::map<uint32_t, SavedRecord> records = SaveRecords();
  ASSERT_EQ(records.size(), 5u);

  // The cells are not filed into levels here: the level sections stay
  // empty and their bounding step reads no level outlines.
  testutil::WriteAll(dir / "msors.txt", "");
  testutil::ScopedCwd here(dir.path());
  Outcome o = CaptureRun([] { ::WriteAll(); });
  ASSERT_FALSE(o.exited()) << o.out;
  file = testutil::ReadAll(dir / "EUR12345.C04");
  envelope::Envelope e = envelope::Read(dir / "EUR12345.C04");
  ASSERT_TRUE(e.problems.empty()) << e.problems.front();

  // Pictures: one record per entry, in the order the references made them.
  const uint32_t picturesAt = e.SectionStart("pictures");
  ASSERT_NE(picturesAt, 0u);
  dbread::Problems problems;
  const std::vector<dbread::Picture> pictures =
      dbread::ReadPictures(file, picturesAt, NextSectionStart(e, picturesAt), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_EQ(NextSectionStart(e, picturesAt), e.SectionStart("fonts"));
  ASSERT_EQ(pictures.size(), 6u);
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "F__11353_7531.JPG"}, {1, "sign.png"}, {5, "horn.mp3"}, {4, ""}, {0xFF, ""}, {2, "F__11354_7531.JPG"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pictures[i].kind, expected[i].first) << i;
    EXPECT_EQ(pictures[i].name, expected[i].second) << i;
  }
  // The palettes are those the palette tool left in DI.
  EXPECT_EQ(pictures[0].palette256, testutil::ReadAll(dir / "DI/F__11353_7531.pal"));
  EXPECT_EQ(pictures[0].palette16, testutil::ReadAll(dir / "DI/F__11353_7531_16c.pal"));
  EXPECT_EQ(pictures[5].palette256, testutil::ReadAll(dir / "DI/F__11354_7531.pal"));
  EXPECT_EQ(pictures[0].palette256.size(), 768u);
  EXPECT_EQ(pictures[0].palette16.size(), 48u);
  EXPECT_NE(pictures[0].palette256, std::string(768, '\0'));
  EXPECT_EQ(pictures[0].data, tile1);
  EXPECT_EQ(pictures[1].data, pngBytes);
  EXPECT_EQ(pictures[2].data, mp3Body);  // the ID3 tag is left out
  EXPECT_TRUE(pictures[3].data.empty());
  EXPECT_TRUE(pictures[4].data.empty());
  EXPECT_EQ(pictures[5].data, tile2);

  // The database: both cells, their records right behind the index.
  const uint32_t databaseAt = e.SectionStart("database");
  dbread::Database d = dbread::ReadDatabase(file, databaseAt, problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_EQ(d.end, NextSectionStart(e, databaseAt));
  ASSERT_EQ(d.slotCount, 2);
  EXPECT_EQ(d.slots[0].number, 0);
  EXPECT_EQ(d.slots[1].number, 1);
  EXPECT_EQ(d.slots[0].records, 2);
  EXPECT_EQ(d.slots[1].records, 3);
  uint32_t bytes = 0;
  for (const auto& [db, r] : records) bytes += 1 + static_cast<uint32_t>(r.data.size());
  EXPECT_EQ(d.recordBytes, bytes);
  EXPECT_EQ(d.graphAt, d.recordsAt + bytes);
  EXPECT_EQ(d.slots[0].pointer, d.recordsAt + 1);
  // Every pointer lands on its record's leading byte and data, and the
  // records fill the record area without gaps.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const auto& [db, r] : records) {
    const uint32_t p = WrkDBList().at(db).pointer;
    ASSERT_GE(p, d.recordsAt + 1) << db;
    EXPECT_EQ(static_cast<uint8_t>(file[p - 1]), r.lead) << db;
    EXPECT_EQ(file.substr(p, r.data.size()), r.data) << db;
    spans.push_back({p - 1, p + static_cast<uint32_t>(r.data.size())});
  }
  std::sort(spans.begin(), spans.end());
  EXPECT_EQ(spans.front().first, d.recordsAt);
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_EQ(spans[i].first, spans[i - 1].second);
  EXPECT_EQ(spans.back().second, d.graphAt);
  EXPECT_EQ(d.slots[1].pointer, d.slots[0].pointer + records.at(tileSign).data.size() + 1 +
                                    records.at(named).data.size() + 1);
  // The anticlutter byte leads: attribute 597 = 5 gives level 3, so 6.
  EXPECT_EQ(static_cast<uint8_t>(file[WrkDBList().at(named).pointer - 1]), 6);
  EXPECT_EQ(static_cast<uint8_t>(file[WrkDBList().at(tileSign).pointer - 1]), 30);

  // Attribute 633 in the written records: presence bits "11", a count byte,
  // then each reference's 32-bit section offset (its bytes in memory
  // order); the offset plus the header field lands on the named picture.
  std::map<uint32_t, uint32_t> pictureAt;  // file offset -> index
  for (size_t i = 0; i < pictures.size(); ++i) pictureAt[pictures[i].at] = static_cast<uint32_t>(i);
  const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> references = {
      {tileSign, {0, 1}}, {sounds, {2, 3, 4}}, {second, {5}}, {again, {0}}};
  for (const auto& [db, indexes] : references) {
    const uint64_t bit = uint64_t{WrkDBList().at(db).pointer} * 8;
    EXPECT_EQ(BitsAt(file, bit, 2), 3u) << db;
    ASSERT_EQ(BitsAt(file, bit + 2, 8), indexes.size()) << db;
    for (size_t k = 0; k < indexes.size(); ++k) {
      uint32_t offset = 0;
      for (int byte = 0; byte < 4; ++byte) offset |= BitsAt(file, bit + 10 + 32 * k + 8 * byte, 8) << (8 * byte);
      const uint32_t at = e.offsets.at("pictures") + offset;
      ASSERT_TRUE(pictureAt.count(at)) << db << " reference " << k << " at " << at;
      EXPECT_EQ(pictureAt.at(at), indexes[k]) << db << " reference " << k;
    }
  }

  // No roads, no administrative areas: the tables are there, empty.
  EXPECT_TRUE(d.parts.empty());
  EXPECT_TRUE(d.maneuvers.empty());
  EXPECT_TRUE(d.signposts.empty());
  dbread::StartIndex s = dbread::ReadStartIndex(file, e.SectionStart("start index"), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_EQ(s.leading, 0u);
  EXPECT_EQ(s.startValue, 0);
  EXPECT_TRUE(s.areas.empty());
  EXPECT_EQ(s.tableLength, 4u);
  EXPECT_EQ(s.parsedLength, 4u);
  EXPECT_EQ(s.end, NextSectionStart(e, e.SectionStart("start index")));
  // The driver's settings: no code table, no port indexes.
  for (const char* absent : {"code table", "code table 2", "port index", "tide-port index"})
    EXPECT_EQ(e.SectionStart(absent), 0u) << absent;
}

TEST_F(DatabaseSide, PictureRecordsTakeTheirLayoutAndCheckTheirStart) {
  // Picture list entries of every kind, as the digital-image step makes
  // them; the kind-3 picture comes as bytes in memory.
  std::string tile;
  SaveTile("N453000_E0091200.JPG", tile);
  std::vector<uint8_t> tileBytes(tile.begin(), tile.end());
  ConversionState& c = Conversion();
  auto add = [&](const std::string& name, const DigitalImageSource& source) {
    const MultimediaEntry* previous = c.multimedia.empty() ? nullptr : &c.multimedia.back();
    c.multimedia.emplace_back();
    MultimediaEntry& m = c.multimedia.back();
    m.name = name;
    Outcome o = CaptureRun([&] { AddDigitalImages(m.image, name, source); });
    EXPECT_FALSE(o.exited()) << o.out;
    m.kind = m.image.kind;
    m.offset = previous ? NextPictureOffset(previous->offset, previous->image) : 271;
  };
  DigitalImageSource inMemory;
  inMemory.bytes = &tileBytes;
  add("N453000_E0091200.JPG", {});
  add("photo.jpg", inMemory);
  add("bell.wl", {});
  ASSERT_EQ(c.multimedia[1].image.kind, 3);
  // 5 bytes of length and kind, the name, the palettes of kind 2, the data.
  EXPECT_EQ(c.multimedia[1].offset, 271 + 5 + 17 + 816 + tile.size());
  EXPECT_EQ(c.multimedia[2].offset, c.multimedia[1].offset + 5 + 9 + tile.size());

  Outcome o = InCartridge([] { WritePictures(); });
  ASSERT_FALSE(o.exited()) << o.out;
  dbread::Problems problems;
  const uint32_t start = HeaderLong(0xE7) + 271;
  EXPECT_EQ(start, 271u);
  std::vector<dbread::Picture> p = dbread::ReadPictures(file, start, static_cast<uint32_t>(file.size()), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].kind, 3);
  EXPECT_EQ(p[1].name, "photo.jpg");
  EXPECT_EQ(p[1].data, tile);
  EXPECT_TRUE(p[1].palette256.empty());
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].at, HeaderLong(0xE7) + c.multimedia[i].offset) << i;
  EXPECT_EQ(p[2].length, 1u);

  // A kind-2 picture that lost its palettes is written as kind 3, and so
  // shorter than its references were told: the next record would start
  // elsewhere, which ends the run before a byte of it is written.
  ResetCartridgeOutput();
  Cartridge.fileName = "EUR12345.C04";
  c.multimedia[0].image.palettes = false;
  o = InCartridge([] { WritePictures(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ERROR: picture photo.jpg starts at section offset " + std::to_string(271 + 5 + 17 + tile.size()) +
                       ", its references hold " + std::to_string(c.multimedia[1].offset) + "\n" + kFatal);

  // Placed for its real size, the kind-2 picture without both palettes is
  // stored as a kind-3 record: no palette bytes in front of its data.
  ResetCartridgeOutput();
  Cartridge.fileName = "EUR12345.C04";
  c.multimedia[1].offset = NextPictureOffset(c.multimedia[0].offset, c.multimedia[0].image);
  c.multimedia[2].offset = NextPictureOffset(c.multimedia[1].offset, c.multimedia[1].image);
  o = InCartridge([] { WritePictures(); });
  ASSERT_FALSE(o.exited()) << o.out;
  p = dbread::ReadPictures(file, 271, static_cast<uint32_t>(file.size()), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].kind, 3);
  EXPECT_EQ(p[0].name, "F__11353_7531.JPG");
  EXPECT_EQ(p[0].data, tile);
}

TEST_F(DatabaseSide, PictureOffsetsFollowTheRecordsOfTheConversion) {
  // The offsets that references store at conversion time are those of the
  // records as written: name length, not description length, counts.
  std::string tile;
  SaveTile("N453000_E0091200.JPG", tile);
  MultimediaEntry* jpeg = nullptr;
  Outcome o = CaptureRun([&] { jpeg = AddMultimediaNames("N453000_E0091200.JPG&A long description of the tile"); });
  ASSERT_FALSE(o.exited()) << o.out;
  MultimediaEntry* sound = AddMultimediaNames("a.wl");
  MultimediaEntry* last = AddMultimediaNames("b.wl");
  EXPECT_EQ(jpeg->offset, 271u);
  EXPECT_EQ(sound->offset, 271 + 5 + std::string("F__11353_7531.JPG").size() + 768 + 48 + tile.size());
  EXPECT_EQ(last->offset, sound->offset + 5);
}

TEST_F(DatabaseSide, BitPointerFileIsRebuiltOneLinePerRecord) {
  struct Case {
    const char* name;
    std::string lines;
    uint32_t records;
    std::string rebuilt;  // "" when the run ends
    std::string message;
  };
  const std::string z = "0000000000 0\n";
  const Case cases[] = {
      {"gaps and the extra line", "00000001,17\n00000003,5\n", 4, z + "0000000017 0\n" + z + "0000000005 0\n" + z, ""},
      {"unsorted, repeated, CR LF", "00000002,9\r\n00000000,4\r\n00000002,9\r\n", 3,
       "0000000004 0\n" + z + "0000000009 0\n" + z, ""},
      {"empty", "", 2, z + z + z, ""},
      {"two values for one index", "00000001,3\n00000001,4\n", 2, "",
       "ERROR: BitPtrFile_1.sorted.txt holds two values for database index 1\n"},
      {"index past the records", "00000002,3\n", 2, "",
       "ERROR: BitPtrFile_1.sorted.txt names database index 2, the run has 2 records\n"},
      {"not an index line", "00000001;3\n", 2, "",
       "ERROR: line \"00000001;3\" of BitPtrFile_1.sorted.txt is not a database index and a value\n"},
      {"value past 32 bits", "00000001,4294967296\n", 2, "",
       "ERROR: value 4294967296 of database index 1 in BitPtrFile_1.sorted.txt does not fit its line\n"},
  };
  for (const Case& c : cases) {
    ResetDatabaseSections();
    testutil::WriteAll(dir / "BitPtrFile_1.txt", c.lines);
    BitPointerFiles().push_back({1, 78, nullptr});
    Conversion().nextDbIndex = c.records;
    Outcome o = CaptureRun([] { SortBitPointerFiles(); });
    ResetDatabaseSections();
    if (c.rebuilt.empty()) {
      EXPECT_EQ(o.exitCode, 1) << c.name;
      EXPECT_EQ(o.out, c.message + kFatal) << c.name;
      continue;
    }
    ASSERT_FALSE(o.exited()) << c.name << o.out;
    EXPECT_EQ(testutil::ReadAll(dir / "BitPtrFile_1.txt"), c.rebuilt) << c.name;
    EXPECT_FALSE(plat::FileExists(dir / "BitPtrFile_1.sorted.txt")) << c.name;
  }
}

TEST_F(DatabaseSide, BitPointerLinesPointAtTheBitOfTheirValueInTheFile) {
  // Three records; file 2 indexes attribute 78, file 4 an attribute of the
  // kept type, whose values stay as they are.
  DataAttribute kept;
  kept.code = 597;
  kept.valueType = 15;
  kept.valueBits = 8;
  DataDictionary().attributes[1] = kept;
  CellRecord cell;
  const uint32_t first = Convert(cell, 102, "ABC");
  const uint32_t second = Convert(cell, 102, "ABCDEFG");
  const uint32_t third = Convert(cell, 102, "XYZ");
  // Bit positions inside each record's data: near its start, its very last
  // bit, and one past its first byte.
  const uint32_t last = cell.records->next->dataSize * 8u - 1;
  ASSERT_EQ(cell.records->next->dbIndex, second);
  testutil::WriteAll(dir / "BitPtrFile_2.txt",
                     "00000002,13\n00000000,2\n00000001," + std::to_string(last) + "\n");
  testutil::WriteAll(dir / "BitPtrFile_4.txt", "00000001,123456\n");
  BitPointerFiles().push_back({2, 78, plat::Fopen(dir / "BitPtrFile_2.txt", "a")});
  BitPointerFiles().push_back({4, 597, nullptr});
  std::map<uint32_t, SavedRecord> records = SaveRecords();

  Outcome o = InCartridge([] { WriteDatabase(); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(BitPointerFiles()[0].file, nullptr);  // closed at the end of the step
  const std::string lines = testutil::ReadAll(dir / "BitPtrFile_2.txt");
  ASSERT_EQ(lines.size(), 13u * 4);
  const std::vector<std::pair<uint32_t, uint32_t>> positions = {{first, 2}, {second, last}, {third, 13}};
  for (const auto& [db, position] : positions) {
    const std::string line = lines.substr(13 * db, 13);
    const uint32_t byte = static_cast<uint32_t>(std::stoul(line.substr(0, 10)));
    const int bitInByte = line[11] - '0';
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[12], '\n');
    // The line names the file position of the value's bit inside the
    // record's data: the data follows the leading byte.
    const uint32_t dataAt = WrkDBList().at(db).pointer;
    EXPECT_EQ(byte, dataAt + position / 8) << db;
    EXPECT_EQ(bitInByte, static_cast<int>(position % 8)) << db;
    EXPECT_EQ(BitsAt(file, uint64_t{byte} * 8 + bitInByte, 1),
              BitsAt(records.at(db).data, position, 1)) << db;
  }
  EXPECT_EQ(lines.substr(39), "0000000000 0\n");
  EXPECT_EQ(testutil::ReadAll(dir / "BitPtrFile_4.txt"),
            "0000000000 0\n0000123456 0\n0000000000 0\n0000000000 0\n");

  // A bit position outside its record ends the run.
  ResetCartridgeOutput();
  Cartridge.fileName = "EUR12345.C04";
  ResetDatabaseSections();
  ResetConversion();
  CellRecord other;
  Convert(other, 102, "ABC");
  const uint32_t size = other.records->dataSize;
  testutil::WriteAll(dir / "BitPtrFile_2.txt", "00000000," + std::to_string(size * 8) + "\n");
  BitPointerFiles().push_back({2, 78, nullptr});
  o = InCartridge([] { WriteDatabase(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Writing database...\nERROR: bit position " + std::to_string(size * 8) +
                       " of database index 0 in BitPtrFile_2.txt lies outside its record of " + std::to_string(size) +
                       " bytes\n" + kFatal);
}

TEST_F(DatabaseSide, DatabaseIndexLimits) {
  // One more cell slot than the index numbers (0-2999).
  CellRecord cell;
  Convert(cell, 102, "A");
  for (int i = 0; i < 3000; ++i) Conversion().cells.push_back(&cell);
  ASSERT_EQ(Conversion().cells.size(), 3001u);
  Outcome o = InCartridge([] { WriteDatabase(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Writing database...\nERROR: the database holds 3001 cell slots, more than the 3000 its index "
                   "numbers\n" + kFatal);

  // One more record in a slot than its u16 count says.
  ResetCartridgeOutput();
  Cartridge.fileName = "EUR12345.C04";
  ResetConversion();
  CellRecord big;
  std::deque<ElementRecord> store(65536);
  for (size_t i = 0; i < store.size(); ++i) {
    store[i].dbIndex = static_cast<uint32_t>(i);
    store[i].next = i + 1 < store.size() ? &store[i + 1] : nullptr;
  }
  big.records = &store[0];
  Conversion().cells.push_back(&big);
  Conversion().nextDbIndex = 65536;
  o = InCartridge([] { WriteDatabase(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Writing database...\nERROR: cell slot 0 holds 65536 database records, more than its 16-bit count\n" +
                       kFatal);

  // Records that do not add up to the bytes the conversion counted.
  ResetCartridgeOutput();
  Cartridge.fileName = "EUR12345.C04";
  ResetConversion();
  CellRecord small;
  Convert(small, 102, "A");
  const uint32_t size = small.records->dataSize + 1u;
  EXPECT_EQ(Cartridge.databaseByteCount, size);
  Cartridge.databaseByteCount += 1;
  o = InCartridge([] { WriteDatabase(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Writing database...\nERROR: the database records hold " + std::to_string(size) +
                       " bytes, the conversion counted " + std::to_string(size + 1) + "\n" + kFatal);
}

TEST_F(DatabaseSide, CodeTableCarriesTheMultiCodesWithTheirFirstRecords) {
  Settings.PortsFlag = 1;
  DataDictionaryTables& d = DataDictionary();
  // LOCAL data objects: kind n + 1 for a bit-pointer number n.
  const struct {
    uint16_t code;
    uint8_t kind;
    uint16_t value;
  } locals[] = {{241, 3, 7}, {243, 2, 5}, {244, 4, 1}, {262, 3, 2}, {424, 1, 9}};
  for (const auto& l : locals) {
    DataObject o;
    o.classCode = l.code;
    o.bitPointerKind = l.kind;
    o.bitPointerValue = l.value;
    d.objects.push_back(o);
  }
  d.romObjects = 0;
  d.localObjects = static_cast<uint16_t>(d.objects.size());
  d.objectTexts.clear();  // none of these classes has attributes
  testutil::WriteAll(dir / "PPortIndexSortedFiltered.txt", "");
  testutil::WriteAll(dir / "ORearIndexSortedFiltered.txt", "");

  CellRecord x, y;
  x.column = 1;
  const uint32_t first241 = Convert(x, 241, "");
  Convert(x, 102, "P");
  y.column = 2;
  const uint32_t first243 = Convert(y, 243, "");
  Convert(y, 241, "");
  Convert(y, 243, "");
  Convert(y, 244, "");  // met once: not a multi code
  Convert(x, 424, "");
  EXPECT_TRUE(CodeTableWanted());

  Outcome o = InCartridge([] { WriteDatabaseSteps(); });
  ASSERT_FALSE(o.exited()) << o.out;
  const uint32_t at = HeaderLong(0x7D);
  ASSERT_NE(at, 0u);
  dbread::Problems problems;
  dbread::Database db = dbread::ReadDatabase(file, HeaderLong(0x58), problems);
  EXPECT_EQ(db.end, at);
  dbread::CodeTable t = dbread::ReadCodeTable(file, at, problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  // Ordered by bit-pointer value; the byte is the kind less one; the
  // pointer is the DB pointer of the class's first record.
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[0].code, 243);
  EXPECT_EQ(t.records[0].field, 1);
  EXPECT_EQ(t.records[0].pointer, WrkDBList().at(first243).pointer);
  EXPECT_EQ(t.records[1].code, 241);
  EXPECT_EQ(t.records[1].field, 2);
  EXPECT_EQ(t.records[1].pointer, WrkDBList().at(first241).pointer);
  EXPECT_EQ(t.closing.code, 0);
  EXPECT_EQ(t.closing.field, 1);
  EXPECT_EQ(t.closing.pointer, t.records[1].pointer);
  // The record each pointer names is the class's record: both classes have
  // no attributes, so each is one leading byte and one data byte.
  for (const dbread::CodeRecord& r : t.records) {
    EXPECT_GE(r.pointer, db.recordsAt + 1);
    EXPECT_LT(r.pointer, db.graphAt);
  }
  // The second part: the other list, behind the first.
  EXPECT_EQ(HeaderLong(0x10B), t.end);
  std::vector<dbread::CodeRecord> second = dbread::ReadObjectCodeList(file, t.end, problems);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].code, 424);
  EXPECT_EQ(second[0].field, 0);
  EXPECT_EQ(second[0].pointer, 9u);
  // The port indexes follow: two empty counts.
  EXPECT_EQ(HeaderLong(0x103), t.end + 2 + 5);
  EXPECT_EQ(HeaderLong(0x107), t.end + 2 + 5 + 3);
  EXPECT_EQ(file.size(), t.end + 2 + 5 + 3 + 3);

  // The content letter "A" leaves the code table out.
  Cartridge.contentLetters = "tA";
  EXPECT_FALSE(CodeTableWanted());
  Cartridge.contentLetters = "t";
  Settings.PortsFlag = 0;
  EXPECT_FALSE(CodeTableWanted());
}

TEST_F(DatabaseSide, EmptyCodeTableClosesWithAZeroPointer) {
  Settings.PortsFlag = 1;
  Outcome o = InCartridge([] { WriteCodeTable(); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(file.substr(271), std::string("\0\0\0\0" "\0\0\x01\0\0\0\0" "\0\0", 13));
  EXPECT_EQ(HeaderLong(0x7D), 271u);
  EXPECT_EQ(HeaderLong(0x10B), 271u + 11);
}

TEST_F(DatabaseSide, RoadGraphAndStartIndexRoundTrip) {
  CellRecord cell;
  cell.column = 3;
  cell.row = 4;
  const uint32_t roadA = Convert(cell, 102, "ROAD");
  const uint32_t roadB = Convert(cell, 102, "OTHER");
  ChainRecord chainA, chainB;
  ElementGraphPart a, b;
  a.flags = 3;
  a.dbIndex = roadA;
  a.fastDb = 0x12345678;
  a.speedClass = 4;
  a.speedClassFlag = 1;
  a.terminalKind = 2;
  a.terminalExtra = 1;
  a.numManeuvers = 2;
  a.fromElevation = 7;
  a.toElevation = 8;
  a.startX = -5;
  a.startY = 6;
  a.endX = 70000;
  a.endY = -9;
  a.chain = &chainA;
  a.houseNumberFlags = 5;
  a.houseNumbers = "1 3 5 7";
  a.next = &b;
  b.dbIndex = roadB;
  b.numSignposts = 1;
  b.chain = &chainB;
  cell.roads.first = &a;
  cell.roads.last = &b;
  cell.roads.count = 2;
  ManeuverTable.push_back({"M1", &a, 1, 3, 2, 3, 4});
  ManeuverTable.push_back({"M3", &a, 3, 4, 2, 3, 4});
  SignpostTable.push_back({"S1", 1, &b, 6, 3, 4});
  RoadNetwork.startValue = 1;
  AdminArea north, south;
  north.name = "BORGO";
  north.state = "ZETA";
  north.region = "R";
  north.municipality = "M";
  north.dbIndex = roadA;
  std::memcpy(north.code, "0123456789", 10);
  south.name = "CASALE";
  south.state = "ALFA";
  south.dbIndex = roadB;
  AdminAreas.tree.insert(north);
  AdminAreas.tree.insert(south);

  Outcome o = InCartridge([&] {
    WriteDatabase();
    // The chains section as its writer leaves it: each chain's offset.
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    chainA.fileOffset = Cartridge.runningOffset;
    chainB.fileOffset = Cartridge.runningOffset + 4;
    WriteToCartridge(bytes, sizeof bytes);
    WriteStartIndexSteps();
  });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(o.out, "Writing database...\nCalculating pointers...\nSetting start index...End...\n"
                   "Processing cells size...\n\nEnd...\nProcessing graph struct...\n\nEnd...\n"
                   "Writing graph nodes...\n\nEnd...\nFreeing graph structure...\nFreeing Cell F Vect Element...\n");
  dbread::Problems problems;
  dbread::Database d = dbread::ReadDatabase(file, HeaderLong(0x58), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_EQ(d.end, chainA.fileOffset);
  ASSERT_EQ(d.parts.size(), 2u);
  const dbread::RoadPart& p = d.parts[0];
  EXPECT_EQ(p.at, d.graphAt + 12);
  EXPECT_EQ(cell.roads.fileOffset, p.at);  // what the cells section stores with kind 15
  EXPECT_EQ(p.flags, 3);
  EXPECT_EQ(p.dbPointer, WrkDBList().at(roadA).pointer);
  EXPECT_EQ(p.fastDb, 0x12345678u);
  EXPECT_EQ(p.speedClass, 4);
  EXPECT_EQ(p.speedClassFlag, 1);
  EXPECT_EQ(p.terminalKind, 2);
  EXPECT_EQ(p.terminalExtra, 1);
  EXPECT_EQ(p.maneuvers, 2);
  EXPECT_EQ(p.signposts, 0);
  EXPECT_EQ(p.fromElevation, 7);
  EXPECT_EQ(p.toElevation, 8);
  EXPECT_EQ(p.startX, -5);
  EXPECT_EQ(p.startY, 6);
  EXPECT_EQ(p.endX, 70000);
  EXPECT_EQ(p.endY, -9);
  EXPECT_EQ(p.chain, chainA.fileOffset);  // patched once the chains were written
  EXPECT_EQ(p.houseNumberFlags, 5);
  EXPECT_EQ(p.houseNumbers, "1 3 5 7");
  EXPECT_EQ(d.parts[1].dbPointer, WrkDBList().at(roadB).pointer);
  EXPECT_EQ(d.parts[1].chain, chainB.fileOffset);
  EXPECT_EQ(d.parts[1].houseNumbers, "");
  ASSERT_EQ(d.maneuvers.size(), 2u);
  EXPECT_EQ(d.maneuvers[0].part, p.at);
  EXPECT_EQ(d.maneuvers[0].sequence, 1);
  EXPECT_EQ(d.maneuvers[0].category, 3);
  EXPECT_EQ(d.maneuvers[0].clipStep, 2);
  EXPECT_EQ(d.maneuvers[0].id, "M1");
  EXPECT_EQ(d.maneuvers[1].id, "M3");
  ASSERT_EQ(d.signposts.size(), 1u);
  EXPECT_EQ(d.signposts[0].part, d.parts[1].at);
  EXPECT_EQ(d.signposts[0].sequence, 1);
  EXPECT_EQ(d.signposts[0].clipStep, 6);
  EXPECT_EQ(d.signposts[0].id, "S1");

  dbread::StartIndex s = dbread::ReadStartIndex(file, HeaderLong(0xDD), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_EQ(HeaderLong(0xDD), chainA.fileOffset + 8);
  EXPECT_EQ(s.leading, 0u);
  EXPECT_EQ(s.startValue, 1);
  ASSERT_EQ(s.areas.size(), 2u);
  // In the tree's order: by state first.
  EXPECT_EQ(s.areas[0].name, "CASALE");
  EXPECT_EQ(s.areas[0].state, "ALFA");
  EXPECT_EQ(s.areas[0].region, "");
  EXPECT_EQ(s.areas[0].code, std::string(10, '\0'));
  EXPECT_EQ(s.areas[0].dbPointer, WrkDBList().at(roadB).pointer);
  EXPECT_EQ(s.areas[1].name, "BORGO");
  EXPECT_EQ(s.areas[1].region, "R");
  EXPECT_EQ(s.areas[1].municipality, "M");
  EXPECT_EQ(s.areas[1].code, "0123456789");
  EXPECT_EQ(s.areas[1].dbPointer, WrkDBList().at(roadA).pointer);
  EXPECT_EQ(s.tableLength, s.parsedLength);
  EXPECT_EQ(s.end, file.size());
}

TEST_F(DatabaseSide, RoadPartsWithoutTheirChainOrCellEndTheRun) {
  CellRecord cell;
  const uint32_t road = Convert(cell, 102, "ROAD");
  ChainRecord chain;
  ElementGraphPart part, stray;
  part.dbIndex = road;
  part.chain = &chain;
  cell.roads.first = cell.roads.last = &part;
  cell.roads.count = 1;
  // The chains section never wrote the part's chain.
  Outcome o = InCartridge([] {
    WriteDatabase();
    WriteStartIndexSteps();
  });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Writing database...\nCalculating pointers...\nERROR: the chain of the road part of database index " +
                       std::to_string(road) + " was not written to the chains section\n" + kFatal);

  // A signpost of a part that no cell holds.
  ResetCartridgeOutput();
  Cartridge.fileName = "EUR12345.C04";
  ResetDatabaseSections();
  ResetConversion();
  CellRecord other;
  Convert(other, 102, "ROAD");
  SignpostTable.push_back({"S", 1, &stray, 0, 0, 0});
  o = InCartridge([] { WriteDatabase(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Writing database...\nERROR: a signpost refers to a road part that no cell holds\n" + kFatal);
}

}  // namespace

namespace {

// The road parts as the rest of the file finds them: the cells section
// gives, with kind 15, the offset of the cell's first part in the road graph
// block, and each part's chain offset lands on its chain's bytes in the
// chains section.
TEST(RoadGraphInTheFile, CellsAndChainsPointAtTheParts) {
  constexpr int kLevel = 9;  // F: one-minute cells
  InitLevelGrid();
  ResetConversion();
  ResetDatabaseSections();
  ResetRoadNetwork();
  ResetAdminAreas();
  ResetCartridgeOutput();
  Cartridge.fileName = "T.C04";
  Cartridge.description = "T";
  Cartridge.contentLetters = "t";
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  testutil::WriteAll(dir / "msors.txt", "Level: F\n");

  // One level, one zone of one cell with two chains and one road part.
  LevelRecord level;
  level.level = kLevel;
  CellNode node;
  node.blockNumber = 3;
  CellRecord cell;
  cell.column = 11356;
  cell.row = 7531;
  cell.level = kLevel;
  cell.widthUnits = 360;
  cell.heightUnits = 510;
  double south, west, ys, xw, yn, xe;
  CellToLatLon(kLevel, 11356, 7531, south, west);
  LatLonToMercator(south, west, ys, xw);
  LatLonToMercator(south + 1.0 / 60, west + 1.0 / 60, yn, xe);
  node.box = {static_cast<int32_t>(ys), static_cast<int32_t>(xw), static_cast<int32_t>(yn), static_cast<int32_t>(xe)};
  level.box = node.box;
  node.records = &cell;
  node.recordCount = 1;
  level.nodes = &node;
  level.nodeCount = 1;
  Cartridge.levelList = &level;
  Cartridge.levelCount = 1;
  const std::string first = "AAAA", second = "BBBBBB";
  ChainRecord a, b;
  a.data = reinterpret_cast<const uint8_t*>(first.data());
  a.length = a.lengthCopy = 4;
  b.data = reinterpret_cast<const uint8_t*>(second.data());
  b.length = b.lengthCopy = 6;
  a.next = &b;
  cell.chains = &a;
  cell.chainCount = 2;
  // The road part's record, as the conversion files it.
  ConversionState& s = Conversion();
  s.recordStore.emplace_back();
  ElementRecord& record = s.recordStore.back();
  record.dataSize = 2;
  record.data = {0xAB, 0xCD};
  record.anticlutter = 30;
  cell.records = cell.recordTail = &record;
  s.cells.push_back(&cell);
  s.nextDbIndex = 1;
  Cartridge.databaseByteCount = 3;
  ElementGraphPart part;
  part.chain = &b;
  part.speedClass = 9;
  cell.roads.first = cell.roads.last = &part;
  cell.roads.count = 1;

  Outcome o = CaptureRun([] {
    CreateCartridgeFile();
    WriteDatabase();
    WriteChains();
    WriteStartIndexSteps();
    WriteLevels();
    PrepareCellsAndElements();
    WriteZones();
    WriteCells();
    WriteElements();
    CloseCartridgeFile();
    WriteLeftOvers();
  });
  Cartridge.levelList = nullptr;
  ASSERT_FALSE(o.exited()) << o.out;
  const std::string file = CartridgeSoFar();
  walker::Walk w = walker::WalkGeometry(file, Cartridge.sectionOffsets[static_cast<int>(CartridgeSlot::Levels)], 1,
                                        Cartridge.sectionOffsets[static_cast<int>(CartridgeSlot::Chains)]);
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 1u);
  ASSERT_EQ(w.levels[0].zones.size(), 1u);
  ASSERT_EQ(w.levels[0].zones[0].cells.size(), 1u);
  const walker::Cell& c = w.levels[0].zones[0].cells[0];
  ASSERT_TRUE(c.kinds.count(15));
  EXPECT_EQ(c.kinds.at(15).first, 1);

  dbread::Problems problems;
  dbread::Database d = dbread::ReadDatabase(file, Le32At(file, 0x58), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  ASSERT_EQ(d.parts.size(), 1u);
  EXPECT_EQ(c.kinds.at(15).second, d.parts[0].at);
  EXPECT_EQ(d.parts[0].speedClass, 9);
  EXPECT_EQ(d.parts[0].dbPointer, d.recordsAt + 1);
  EXPECT_EQ(file.substr(d.parts[0].chain, 6), second);
  EXPECT_GT(d.parts[0].chain, Le32At(file, 0x54));
  ResetCartridgeOutput();
  ResetConversion();
}

}  // namespace
