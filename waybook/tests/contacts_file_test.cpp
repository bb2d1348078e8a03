// The device contacts file on real files: exact bytes, round trips,
// damaged files, the merge and the import.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/fixed_text.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybook::ContactRecord;
using waybook::FixedText;
using waybook::SetFixedText;

// Builds a record whose four text fields are set through SetFixedText, so each is cut to fit its
// field; every other field keeps its default value.
ContactRecord Rec(std::u16string_view name, std::u16string_view folder = u"",
                  std::u16string_view description = u"", std::u16string_view phone = u"") {
  ContactRecord r;
  SetFixedText(r.name, name);
  SetFixedText(r.folder, folder);
  SetFixedText(r.description, description);
  SetFixedText(r.phone, phone);
  return r;
}

// Big-endian bytes of a 32-bit value, high byte first; for example BE(17) gives 00 00 00 11.
std::string BE(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// XORs every byte with the mask, 0x47 by default as in the files the writer makes. XOR undoes
// itself, so one call masks plain bytes and a second call unmasks them.
std::string Masked(std::string s, uint8_t mask = 0x47) {
  for (char& c : s) c = static_cast<char>(c ^ mask);
  return s;
}

// UTF-16 little-endian, low byte first, zero-padded to the field's byte width; for example u"Ab"
// in 100 bytes gives 41 00 62 00 and then 96 zero bytes. A longer text is cut by resize.
std::string Utf16Field(std::u16string_view text, size_t bytes) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  out.resize(bytes, '\0');
  return out;
}

// One 24-byte field descriptor: the name zero-padded to 16 bytes, then the type and the byte size,
// both big-endian.
std::string Descriptor(const std::string& name, uint32_t type, uint32_t size) {
  std::string d = name;
  d.resize(16, '\0');
  return d + BE(type) + BE(size);
}

// The 14 descriptors make 14 × 24 = 336 bytes. Their sizes add up to
// 1+1+100+50+100+50+4+4+1+1+1+8+4+4 = 329, which is the byte length of one record.
std::string DescriptorTable() {
  return Descriptor(".validity", 4, 1) + Descriptor("element", 4, 1) +
         Descriptor("name", 2, 100) + Descriptor("folder", 2, 50) +
         Descriptor("description", 2, 100) + Descriptor("phone", 2, 50) +
         Descriptor("latitude", 3, 4) + Descriptor("longitude", 3, 4) +
         Descriptor("type", 4, 1) + Descriptor("icon", 4, 1) + Descriptor("alarm", 4, 1) +
         Descriptor("range", 5, 8) + Descriptor("properties", 3, 4) +
         Descriptor("deviceid", 3, 4);
}

TEST(ContactsFileWriter, WritesTheExactBytesWithMaskAndByteOrder) {
  TempDir dir;
  // Negative longitude, type and icon and a range above 2^31 show how each field is written; the
  // empty folder shows the substitute text.
  ContactRecord r = Rec(u"Ab\u00e9", u"", u"Desc", u"+49 1");
  r.latitude = 0x01020304;
  r.longitude = -2;
  r.type = -1;
  r.icon = -1;
  r.alarm = 3;
  r.range = 3000000000LL;
  ASSERT_EQ(waybook::WriteContactRecords({r}, dir / "c.dat"), 1);

  // Record layout: validity and element bytes, four UTF-16LE texts, big-endian latitude and
  // longitude, one byte each for type, icon and alarm, 8 bytes for range, then 8 zero bytes for
  // properties and deviceid. The written type -1 comes out as 1 and icon -1 as 0.
  const std::string plainRecord = std::string("\x01\x00", 2) + Utf16Field(u"Ab\u00e9", 100) +
                                  Utf16Field(u"Default", 50) + Utf16Field(u"Desc", 100) +
                                  Utf16Field(u"+49 1", 50) + BE(0x01020304) + BE(0xFFFFFFFE) +
                                  std::string("\x01\x00\x03", 3) + BE(0xFFFFFFFF) +
                                  BE(3000000000u) + std::string(8, '\0');
  ASSERT_EQ(plainRecord.size(), 329u);
  // The 17 plain header bytes are the magic, 17, 2, the record count at offset 12 and the mask
  // byte at offset 16. From offset 17 everything is masked: 12, the descriptor count at offset 21,
  // 24, and then the descriptors starting at offset 29.
  const std::string expected = std::string("IMAP") + BE(17) + BE(2) + BE(1) + "\x47" +
                               Masked(BE(12) + BE(14) + BE(24) + DescriptorTable() + plainRecord);
  // 17 + 12 + 336 = 365 bytes come before the first record, an offset the reader tests below rely
  // on.
  ASSERT_EQ(expected.size(), 365u + 329u);
  EXPECT_EQ(ReadAll(dir / "c.dat"), expected);
  // Nothing is left beside the file.
  EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"c.dat"});
}

// A text as long as its field or longer is blanked (folder: replaced by "Default") rather than
// cut. A name of 49 units stays and one of 50 goes; a folder of 24 units stays and one of 25 goes.
TEST(ContactsFileWriter, SubstitutesOutOfRangeFieldsAndReadsThemBack) {
  struct Case {
    const char* what;
    ContactRecord in;
    std::u16string name, folder, description, phone;
    int8_t type, icon, alarm;
    int64_t range;
  };
  const std::u16string n49(49, u'n'), n50(50, u'n'), f24(24, u'f'), f25(25, u'f');
  // Sets home to 1 on each case that uses it, to show that home always reads back as 0.
  auto with = [](ContactRecord r, int8_t type, int8_t icon, int8_t alarm, int64_t range) {
    r.type = type;
    r.icon = icon;
    r.alarm = alarm;
    r.range = range;
    r.home = 1;
    return r;
  };
  const std::vector<Case> cases = {
      {"49-character name kept", Rec(n49, u"F"), n49, u"F", u"", u"", 0, 0, 0, 0},
      {"50-character name blanked", Rec(n50, u"F"), u"", u"F", u"", u"", 0, 0, 0, 0},
      {"24-character folder kept", Rec(u"a", f24), u"a", f24, u"", u"", 0, 0, 0, 0},
      {"25-character folder becomes Default", Rec(u"a", f25), u"a", u"Default", u"", u"", 0, 0,
       0, 0},
      {"description of 49 kept, phone of 25 blanked",
       Rec(u"a", u"", n49, std::u16string(25, u'1')), u"a", u"Default", n49, u"", 0, 0, 0, 0},
      {"description of 50 blanked, phone of 24 kept",
       Rec(u"a", u"", n50, std::u16string(24, u'1')), u"a", u"Default", u"",
       std::u16string(24, u'1'), 0, 0, 0, 0},
      {"non-ASCII texts", Rec(u"Zürich Straße \u20ac", u"Gruppe \u00c4", u"\u65e5\u672c"),
       u"Zürich Straße \u20ac", u"Gruppe \u00c4", u"\u65e5\u672c", u"", 0, 0, 0, 0},
      {"negative type, icon and alarm", with(Rec(u"a"), -1, -1, -5, 0), u"a", u"Default", u"",
       u"", 1, 0, 0, 0},
      {"small values kept", with(Rec(u"a"), 5, 7, 2, 123), u"a", u"Default", u"", u"", 5, 7, 2,
       123},
      {"negative range", with(Rec(u"a"), 0, 0, 0, -5), u"a", u"Default", u"", u"", 0, 0, 0, 0},
      {"range above 2^31", with(Rec(u"a"), 0, 0, 0, 3000000000LL), u"a", u"Default", u"", u"",
       0, 0, 0, 3000000000LL},
      {"range above 2^32 keeps its low bits", with(Rec(u"a"), 0, 0, 0, (1LL << 32) + 5), u"a",
       u"Default", u"", u"", 0, 0, 0, 5},
  };
  TempDir dir;
  std::vector<ContactRecord> in;
  for (const Case& c : cases) in.push_back(c.in);
  // Only the first record carries coordinates, one of them negative, to check that both survive
  // the round trip.
  in[0].latitude = 6000000;
  in[0].longitude = -1000000;
  ASSERT_EQ(waybook::WriteContactRecords(in, dir / "c.dat"), 1);
  const std::vector<ContactRecord> out = waybook::ReadContactsFile(dir / "c.dat").value();
  ASSERT_EQ(out.size(), cases.size());
  // The reader puts the number of records read into the first record's count field.
  EXPECT_EQ(out[0].count, static_cast<int32_t>(cases.size()));
  EXPECT_EQ(out[0].latitude, 6000000);
  EXPECT_EQ(out[0].longitude, -1000000);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(FixedText(out[i].name), c.name) << c.what;
    EXPECT_EQ(FixedText(out[i].folder), c.folder) << c.what;
    EXPECT_EQ(FixedText(out[i].description), c.description) << c.what;
    EXPECT_EQ(FixedText(out[i].phone), c.phone) << c.what;
    EXPECT_EQ(out[i].type, c.type) << c.what;
    EXPECT_EQ(out[i].icon, c.icon) << c.what;
    EXPECT_EQ(out[i].alarm, c.alarm) << c.what;
    EXPECT_EQ(out[i].range, c.range) << c.what;
    EXPECT_EQ(out[i].home, 0) << c.what;
  }
}

// Both an empty record list and a target that cannot be written give 0. Neither changes what is
// already on disk.
TEST(ContactsFileWriter, NoRecordOrAnUnwritableTargetGivesZeroAndKeepsTheOldFile) {
  TempDir dir;
  WriteAll(dir / "c.dat", "old contents");
  EXPECT_EQ(waybook::WriteContactRecords({}, dir / "c.dat"), 0);
  EXPECT_EQ(ReadAll(dir / "c.dat"), "old contents");

  // The missing folder is not created on the way.
  EXPECT_EQ(waybook::WriteContactRecords({Rec(u"a")}, dir / "no-folder/c.dat"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));

  // A target that cannot be replaced (a folder): nothing is left behind.
  std::filesystem::create_directory(dir / "taken");
  WriteAll(dir / "taken/inside", "x");
  // A folder as the target fails, and the files inside it stay untouched.
  EXPECT_EQ(waybook::WriteContactRecords({Rec(u"a")}, dir / "taken"), 0);
  EXPECT_EQ(ReadAll(dir / "taken/inside"), "x");
  // rfind with position 0 is a starts-with test: no entry named like a temporary "taken.*" file
  // may remain beside the target.
  for (const std::string& e : testutil::Tree(dir.path())) EXPECT_NE(e.rfind("taken.", 0), 0u) << e;
}

// A file written by the writer, as bytes to change.
std::string WrittenFile(const std::vector<ContactRecord>& records) {
  // EXPECT rather than ASSERT, because ASSERT returns void and this function returns a string. The
  // TempDir is removed on return; only the bytes are kept.
  TempDir dir;
  EXPECT_EQ(waybook::WriteContactRecords(records, dir / "c.dat"), 1);
  return ReadAll(dir / "c.dat");
}

// The reader takes a path, so the bytes go through a real file in a fresh TempDir.
std::optional<std::vector<ContactRecord>> ReadBytes(const std::string& bytes) {
  TempDir dir;
  WriteAll(dir / "c.dat", bytes);
  return waybook::ReadContactsFile(dir / "c.dat");
}

TEST(ContactsFileReader, ReadsAPlainFileWithMaskZero) {
  std::string bytes = WrittenFile({Rec(u"Plain"), Rec(u"Second")});
  // XORing again from offset 17, where the masked part starts, unmasks it. Mask byte 0 then
  // declares a plain file.
  for (size_t i = 17; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x47);
  bytes[16] = 0;
  const std::optional<std::vector<ContactRecord>> out = ReadBytes(bytes);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ(FixedText((*out)[0].name), u"Plain");
  EXPECT_EQ(FixedText((*out)[1].name), u"Second");
}

TEST(ContactsFileReader, SkipsInvalidRecordsAndReadsHighBytesAsZero) {
  std::string bytes = WrittenFile({Rec(u"one"), Rec(u"two"), Rec(u"three"), Rec(u"four")});
  const size_t rec = 365;
  // The record at offset 365 gets validity 2; stored bytes stay masked, so the value is XORed with
  // 0x47.
  bytes[rec + 0] = static_cast<char>(2 ^ 0x47);            // validity 2
  bytes[rec + 2 * 329 + 1] = static_cast<char>(1 ^ 0x47);  // element 1
  // 2 + 300 text bytes + 8 coordinate bytes = 310, the offset of type within a record; icon and
  // alarm follow it.
  const size_t typeAt = 2 + 100 + 50 + 100 + 50 + 4 + 4;
  bytes[rec + 329 + typeAt] = static_cast<char>(0x80 ^ 0x47);      // type
  bytes[rec + 329 + typeAt + 1] = static_cast<char>(0xFF ^ 0x47);  // icon
  bytes[rec + 3 * 329 + typeAt + 2] = static_cast<char>(0x7F ^ 0x47);  // alarm
  // Records 0 (validity 2) and 2 (element 1) are skipped. A type of 0x80 and an icon of 0xFF, with
  // the high bit set, read as 0, while an alarm of 0x7F stays 127.
  const std::vector<ContactRecord> out = ReadBytes(bytes).value();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].count, 2);
  EXPECT_EQ(FixedText(out[0].name), u"two");
  EXPECT_EQ(out[0].type, 0);
  EXPECT_EQ(out[0].icon, 0);
  EXPECT_EQ(FixedText(out[1].name), u"four");
  EXPECT_EQ(out[1].alarm, 127);

  // No valid record at all: a whole file without contacts.
  bytes[rec + 329] = static_cast<char>(0 ^ 0x47);
  bytes[rec + 3 * 329] = static_cast<char>(0 ^ 0x47);
  const std::optional<std::vector<ContactRecord>> none = ReadBytes(bytes);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The header's count says what the file holds: a file that does not end
// where the counted records end (more counted than there are, fewer, bytes
// after them) is no whole contacts file, and gives nothing rather than the
// records that happen to be there. Counted 0 over no record is a whole
// file without contacts.
TEST(ContactsFileReader, AFileMustEndWhereItsCountedRecordsEnd) {
  const std::string bytes = WrittenFile({Rec(u"one"), Rec(u"two")});
  auto withCount = [&](uint32_t n) {
    std::string b = bytes;
    // The count sits in the plain header at offset 12, so it is replaced without masking.
    b.replace(12, 4, BE(n));
    return b;
  };
  // A two-record file under any other count, including counts at and past the 32-bit sign bit,
  // gives nothing.
  for (uint32_t n : {0u, 1u, 3u, 0x7FFFFFFFu, 0x80000000u}) EXPECT_FALSE(ReadBytes(withCount(n))) << n;
  EXPECT_FALSE(ReadBytes(bytes + Masked("more")));
  EXPECT_EQ(ReadBytes(withCount(2)).value().size(), 2u);
  // Cut to the 365-byte header and descriptor table with count 0, the file is whole and empty.
  const std::optional<std::vector<ContactRecord>> empty = ReadBytes(withCount(0).substr(0, 365));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ContactsFileReader, AFileCutAnywhereGivesNothing) {
  const std::string bytes = WrittenFile({Rec(u"one"), Rec(u"two")});
  TempDir dir;
  // Length 0 is included: to the reader an empty file is not a contacts file.
  for (size_t len = 0; len < bytes.size(); ++len) {
    WriteAll(dir / "c.dat", bytes.substr(0, len));
    EXPECT_FALSE(waybook::ReadContactsFile(dir / "c.dat")) << len;
  }
  WriteAll(dir / "c.dat", bytes);
  const std::vector<ContactRecord> out = waybook::ReadContactsFile(dir / "c.dat").value();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(FixedText(out[1].name), u"two");
  // A missing file gives nothing, the same as a damaged one.
  EXPECT_FALSE(waybook::ReadContactsFile(dir / "missing.dat"));
}

// The descriptor count sits at offset 21 and is masked, as are the sizes, so every patch is masked
// first.
TEST(ContactsFileReader, MalformedDescriptorTablesGiveNothing) {
  const std::string bytes = WrittenFile({Rec(u"one")});
  auto withMasked = [&](size_t at, uint32_t v) {
    std::string b = bytes;
    b.replace(at, 4, Masked(BE(v)));
    return b;
  };
  // 29 + 2 × 24 reaches the third descriptor, which is name; +20 skips its 16-byte name and 4-byte
  // type, giving offset 97.
  const size_t nameSizeAt = 29 + 2 * 24 + 20;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no descriptor", withMasked(21, 0)},
      {"one descriptor only", withMasked(21, 1)},
      {"more descriptors than the file holds", withMasked(21, 1000)},
      {"huge descriptor count", withMasked(21, 0xFFFFFFFFu)},
      {"name field smaller than the reader takes", withMasked(nameSizeAt, 10)},
      {"record size beyond the file", withMasked(nameSizeAt, 0xFFFFFFF0u)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ReadBytes(c.bytes)) << c.what;
  // A larger field size only widens the stride; the record still reads.
  const std::vector<ContactRecord> wider = ReadBytes(withMasked(nameSizeAt, 101) + std::string(1, 0)).value();
  ASSERT_EQ(wider.size(), 1u);
  EXPECT_EQ(FixedText(wider[0].name), u"one");
}

// Unmasking comes first, then big-endian assembly. A mask of 0 leaves the bytes as they are.
TEST(ContactsFileReader, ReadMaskedU32IsBigEndianAfterUnmasking) {
  const uint8_t bytes[4] = {0x12 ^ 0x47, 0x34 ^ 0x47, 0x56 ^ 0x47, 0x78 ^ 0x47};
  EXPECT_EQ(waybook::ReadMaskedU32(bytes, 0x47), 0x12345678u);
  const uint8_t plain[4] = {0xFF, 0, 0, 1};
  EXPECT_EQ(waybook::ReadMaskedU32(plain, 0), 0xFF000001u);
}

// Reads each record's name field as text, in record order.
std::vector<std::u16string> Names(const std::vector<ContactRecord>& records) {
  std::vector<std::u16string> names;
  for (const auto& r : records) names.push_back(FixedText(r.name));
  return names;
}

// The names of a contacts file's records, or one text that says there is
// no whole contacts file.
std::vector<std::u16string> Names(const std::optional<std::vector<ContactRecord>>& records) {
  // A sentinel entry lets one comparison tell "no whole file" apart from a file with no contacts.
  if (!records) return {u"(no whole contacts file)"};
  return Names(*records);
}

// Duplicates are found by exact name only: "home" and "Home " are new names, and the second "Café"
// is dropped even though its folder differs. The GPX list's own repeats also count as duplicates.
TEST(ContactsMerge, AddsNewNamesExactlyOnceInDocumentOrder) {
  std::vector<ContactRecord> merged = waybook::MergeContactRecords(
      {Rec(u"Home"), Rec(u"Work")},
      {Rec(u"home"), Rec(u"Work"), Rec(u"Café"), Rec(u"Café", u"other"), Rec(u"Home ")});
  EXPECT_EQ(Names(merged),
            (std::vector<std::u16string>{u"Home", u"Work", u"home", u"Café", u"Home "}));
  // The merged list's count field is set on its first record, as the reader sets it.
  EXPECT_EQ(merged[0].count, 5);
}

// A contact without a name has no name to be a duplicate by: it is one
// only of an unnamed contact at the same position, in the file or earlier
// in the GPX file.
TEST(ContactsMerge, AnUnnamedPlaceIsADuplicateOnlyAtTheSamePosition) {
  // Unnamed records made here differ only by position, which is all that can match them.
  auto at = [](std::u16string_view name, int32_t y, int32_t x) {
    ContactRecord r = Rec(name);
    r.latitude = y;
    r.longitude = x;
    return r;
  };
  // The unnamed record at 300,400 is kept because only the named "Hut" is there. The second
  // unnamed one at 100,201 is dropped, and "Hut" at 1,1 is dropped by its name.
  const std::vector<ContactRecord> merged = waybook::MergeContactRecords(
      {at(u"", 100, 200), at(u"Hut", 300, 400)},
      {at(u"", 100, 200), at(u"", 100, 201), at(u"", 101, 200), at(u"", 300, 400), at(u"", 100, 201),
       at(u"Hut", 1, 1)});
  std::vector<std::pair<int32_t, int32_t>> places;
  for (const ContactRecord& r : merged) places.emplace_back(r.latitude, r.longitude);
  EXPECT_EQ(places, (std::vector<std::pair<int32_t, int32_t>>{{100, 200}, {300, 400}, {100, 201}, {101, 200}, {300, 400}}));
  EXPECT_EQ(Names(merged), (std::vector<std::u16string>{u"", u"Hut", u"", u"", u""}));
  EXPECT_EQ(merged[0].count, 5);
}

TEST(ContactsMerge, StopsAtTwoThousandRecords) {
  auto many = [](size_t n, const char16_t* prefix) {
    std::vector<ContactRecord> v;
    // Names are the prefix, the digit i % 10 and then i / 10 + 1 x's, so all are unique; for
    // example i = 13 gives "f3xx".
    for (size_t i = 0; i < n; ++i) v.push_back(Rec(std::u16string(prefix).append(1, u'0' + i % 10).append(i / 10 + 1, u'x')));
    return v;
  };
  const std::vector<ContactRecord> gpx = many(3, u"gpx");
  // 1999 file records plus three GPX records give 2000, so only one is added. The cases with 2100
  // file records and with 10 show that the file's own records are never dropped.
  EXPECT_EQ(waybook::MergeContactRecords(many(1999, u"f"), gpx).size(), 2000u);
  EXPECT_EQ(waybook::MergeContactRecords(many(2000, u"f"), gpx).size(), 2001u);
  EXPECT_EQ(waybook::MergeContactRecords(many(2100, u"f"), gpx).size(), 2101u);
  EXPECT_EQ(waybook::MergeContactRecords(many(10, u"f"), gpx).size(), 13u);
  EXPECT_TRUE(waybook::MergeContactRecords({}, {}).empty());
}

// Stands in for the GPX reader: the waypoints of each named file.
struct FakeGpx {
  std::map<std::string, std::vector<ContactRecord>> files;
  // The lambda captures this, so the FakeGpx must outlive every reader it returns. A path it does
  // not know yields no waypoints.
  waybook::WaypointReader Reader() const {
    return [this](const std::string& path) {
      auto it = files.find(path);
      return it == files.end() ? std::vector<ContactRecord>{} : it->second;
    };
  }
};

TEST(ContactsImport, MergesOrReplacesThroughTheDeviceFile) {
  TempDir dir;
  FakeGpx gpx;
  gpx.files["a.gpx"] = {Rec(u"Harbour"), Rec(u"Lighthouse")};
  gpx.files["b.gpx"] = {Rec(u"Lighthouse"), Rec(u"Marina")};
  const std::string contacts = dir / "contacts.dat";

  // The third argument selects a merge with the existing file; the result is 1 once the file is
  // written.
  EXPECT_EQ(waybook::WriteContactsFile("a.gpx", contacts, true, gpx.Reader()), 1);
  EXPECT_EQ(Names(waybook::ReadContactsFile(contacts)),
            (std::vector<std::u16string>{u"Harbour", u"Lighthouse"}));
  EXPECT_EQ(waybook::WriteContactsFile("b.gpx", contacts, true, gpx.Reader()), 1);
  EXPECT_EQ(Names(waybook::ReadContactsFile(contacts)),
            (std::vector<std::u16string>{u"Harbour", u"Lighthouse", u"Marina"}));
  // Merging an empty GPX rewrites the file's own records.
  EXPECT_EQ(waybook::WriteContactsFile("empty.gpx", contacts, true, gpx.Reader()), 1);
  // The file still holds all three names after a merge with an empty GPX.
  EXPECT_EQ(Names(waybook::ReadContactsFile(contacts)).size(), 3u);
  // Without merge the GPX replaces the file.
  EXPECT_EQ(waybook::WriteContactsFile("b.gpx", contacts, false, gpx.Reader()), 1);
  EXPECT_EQ(Names(waybook::ReadContactsFile(contacts)),
            (std::vector<std::u16string>{u"Lighthouse", u"Marina"}));
}

TEST(ContactsImport, NothingToWriteLeavesTheFileAlone) {
  TempDir dir;
  FakeGpx gpx;
  gpx.files["a.gpx"] = {Rec(u"Harbour")};
  const std::string contacts = dir / "contacts.dat";
  // No waypoints and no file: nothing is written and no file is created.
  EXPECT_EQ(waybook::WriteContactsFile("empty.gpx", contacts, true, gpx.Reader()), 0);
  EXPECT_FALSE(std::filesystem::exists(contacts));

  // A file that is not a contacts file stays as it is whenever there is nothing to write, merged
  // or not, including when the waypoint reader is empty.
  WriteAll(contacts, "not a contacts file");
  EXPECT_EQ(waybook::WriteContactsFile("empty.gpx", contacts, false, gpx.Reader()), 0);
  EXPECT_EQ(waybook::WriteContactsFile("empty.gpx", contacts, true, gpx.Reader()), 0);
  EXPECT_EQ(waybook::WriteContactsFile("a.gpx", contacts, true, {}), 0);
  EXPECT_EQ(ReadAll(contacts), "not a contacts file");
  // Without merge the GPX replaces whatever was there.
  EXPECT_EQ(waybook::WriteContactsFile("a.gpx", contacts, false, gpx.Reader()), 1);
  // Without merge, the file's old contents are not read, so even a foreign file is replaced.
  EXPECT_EQ(Names(waybook::ReadContactsFile(contacts)), std::vector<std::u16string>{u"Harbour"});
}

// A merge reads the contacts that are there and writes them back with the
// new ones: a file it cannot read whole would lose its contacts, so it is
// left as it is and the import answers 0.
TEST(ContactsImport, AMergeNeverReplacesAFileItCannotReadWhole) {
  TempDir dir;
  FakeGpx gpx;
  gpx.files["one.gpx"] = {Rec(u"Marina")};
  // A three-record file of 365 + 3 × 329 bytes, cut or changed below into each refused form.
  const std::string three = WrittenFile({Rec(u"Harbour"), Rec(u"Lighthouse"), Rec(u"Pier")});
  ASSERT_EQ(three.size(), 365u + 3 * 329);
  // A folder named like a contacts file, refused like a damaged one.
  std::filesystem::create_directory(dir / "folder.dat");
  const struct {
    const char* what;
    std::string path;
    std::string bytes;  // written to path first (none for the folder)
  } refused[] = {
      {"cut to half", dir / "C.DAT", three.substr(0, three.size() / 2)},
      {"one byte cut", dir / "C.DAT", three.substr(0, three.size() - 1)},
      {"a text file given by mistake", dir / "notes.txt", "Harbour, Lighthouse and Pier\nto visit in May\n"},
      {"a header only", dir / "C.DAT", three.substr(0, 20)},
      // Counts that do not say what the file holds: the records it leaves
      // out would be lost.
      {"a count of 0 over three contacts", dir / "C.DAT", three.substr(0, 12) + BE(0) + three.substr(16)},
      {"a count of 1 over three contacts", dir / "C.DAT", three.substr(0, 12) + BE(1) + three.substr(16)},
      {"bytes after the counted contacts", dir / "C.DAT", three + Masked("more")},
      {"a folder", dir / "folder.dat", ""},
      {"a device", "/dev/zero", ""},
  };
  // Each refused case gives 0, leaves the path's bytes unchanged, and adds or removes nothing in
  // the folder; Tree compares a snapshot taken before the call.
  for (const auto& c : refused) {
    if (!c.bytes.empty()) WriteAll(c.path, c.bytes);
    const std::vector<std::string> before = testutil::Tree(dir.path());
    EXPECT_EQ(waybook::WriteContactsFile("one.gpx", c.path, true, gpx.Reader()), 0) << c.what;
    if (!c.bytes.empty()) {
      EXPECT_EQ(ReadAll(c.path), c.bytes) << c.what;
    }
    EXPECT_EQ(testutil::Tree(dir.path()), before) << c.what;
  }
  // A whole file, an empty one and none at all take the new contact.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::u16string> names;
  } merged[] = {
      {"whole", three, {u"Harbour", u"Lighthouse", u"Pier", u"Marina"}},
      {"no contacts, counted 0", three.substr(0, 12) + BE(0) + three.substr(16, 365 - 16), {u"Marina"}},
      {"empty", "", {u"Marina"}},
  };
  // The same C.DAT is rewritten before each case. The 365-byte form with count 0 and the zero-byte
  // file both count as having no contacts, so each ends up holding just Marina.
  for (const auto& c : merged) {
    WriteAll(dir / "C.DAT", c.bytes);
    EXPECT_EQ(waybook::WriteContactsFile("one.gpx", dir / "C.DAT", true, gpx.Reader()), 1) << c.what;
    EXPECT_EQ(Names(waybook::ReadContactsFile(dir / "C.DAT")), c.names) << c.what;
  }
  // A path where no file exists yet is created with the new contact.
  EXPECT_EQ(waybook::WriteContactsFile("one.gpx", dir / "NEW.DAT", true, gpx.Reader()), 1);
  EXPECT_EQ(Names(waybook::ReadContactsFile(dir / "NEW.DAT")), std::vector<std::u16string>{u"Marina"});
}

TEST(FixedText, CutsWholeCharactersBeforeTheFieldEnds) {
  // A surrogate pair the cut would split goes whole.
  std::array<char16_t, 5> f;
  // A 5-unit field holds 4 units and a NUL. "abc" plus a surrogate pair needs 5, so the pair is
  // dropped whole; "ab" plus the pair fits exactly.
  SetFixedText(f, u"abc\U0001F3D4");
  EXPECT_EQ(FixedText(f), u"abc");
  SetFixedText(f, u"ab\U0001F3D4");
  EXPECT_EQ(FixedText(f), u"ab\U0001F3D4");
  // A limit of 3 units keeps only the first pair, and a limit of 1 keeps nothing, since half a
  // pair is never kept.
  EXPECT_EQ(waybook::CutWhole(u"\U0001F3D4\U0001F3D4", 3), u"\U0001F3D4");
  EXPECT_EQ(waybook::CutWhole(u"\U0001F3D4", 1), u"");
  EXPECT_EQ(waybook::CutWhole(u"abcd", 2), u"ab");
}

TEST(FixedText, CutsBeforeTheFieldEndsAndKeepsTheNul) {
  std::array<char16_t, 5> f;
  f.fill(u'z');
  SetFixedText(f, u"abcdefgh");
  EXPECT_EQ(FixedText(f), u"abcd");
  EXPECT_EQ(f[4], 0);
  // The embedded NUL ends the text. Slot 3 reads 0 afterwards, not the 'd' from the previous
  // write.
  SetFixedText(f, std::u16string_view(u"ab\0cd", 5));
  EXPECT_EQ(FixedText(f), u"ab");
  EXPECT_EQ(f[3], 0);
  f.fill(u'q');  // no NUL at all: the length stays within the field
  // Filled with no NUL at all, the field's length is capped at its size of 5.
  EXPECT_EQ(waybook::FixedTextLength(f), 5u);
}

}  // namespace
