// The cartridge file: header image, sections with their offsets, patch
// pass, checksum, and the checks that keep a broken run from leaving a
// corrupt cartridge behind as a success.
#include "map/core/cartridge_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "map/core/tests/readers/envelope_reader.h"
#include "map/core/fatal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::CaptureRun;
using testutil::ReadAll;
using testutil::ScopedCwd;
using testutil::TempDir;

namespace {

// FatalExit's text. It reaches standard output after any message that the failing step prints.
const std::string kFatalText =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// timegm reads the fields as UTC, so the test clock does not depend on the machine's time zone.
std::time_t Utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Builds a string byte by byte from int values. Each value is cast to char, so values above 127
// keep their bit pattern.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// Lowest byte first. For example, 271 becomes 0x0F, 0x01, 0, 0.
std::string Le32(uint32_t v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }

// While it lives, a write past limit bytes fails (EFBIG), as on a full disk.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered. The saved limits are restored by the destructor, so the limit
  // lasts as long as the object.
  explicit FileSizeLimit(rlim_t limit) {
    plat::WritesFailPastTheFileSizeLimit();
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// The names in the working folder.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  // The names are sorted so that comparisons do not depend on the order the directory lists its
  // entries in.
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CartridgeFile : public testing::Test {
 protected:
  // A fixed clock makes the header's date field predictable. The remaining fields here feed the
  // header: name, description, code value and content letters.
  void SetUp() override {
    plat::SetClock(Utc(2026, 7, 1));
    ResetCartridgeOutput();
    Cartridge.fileName = "EUR12345.C04";
    Cartridge.description = "LAGO DI GARDA 1:25000<SCALE<1:50000";
    Cartridge.codeValue = 0x12345678;
    Cartridge.contentLetters = "t";
  }
  void TearDown() override {
    ResetCartridgeOutput();  // closes a stream a fatal end left open
    plat::SetClock(std::nullopt);
  }
  // Appends a section that starts with a four-letter tag.
  void Section(CartridgeSlot slot, const std::string& tag, size_t extra = 0) {
    // The section's start is recorded before its bytes go out, so the recorded offset is the tag's
    // own offset.
    RecordSectionStart(slot);
    std::string body = tag + std::string(extra, 'x');
    WriteToCartridge(body.data(), body.size());
  }
  // The steps run in the order the writer needs: close the append stream, run the patch pass, then
  // write the checksum. The checksum's one-line report is kept in checksumOut.
  void Finish() {
    CloseCartridgeFile();
    WriteLeftOvers();
    testing::internal::CaptureStdout();
    WriteChecksum();
    checksumOut = testing::internal::GetCapturedStdout();
  }
  // Members are built in declaration order. The temporary folder therefore exists before the
  // working folder moves into it, and the working folder is restored before the folder is removed.
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  std::string checksumOut;
};

TEST(CartridgeHeaderFields, ContentMask) {
  struct Case {
    const char* letters;
    int mask;
  } cases[] = {{"t", 2}, {"T", 2}, {"MTASIRU", 127}, {"mau", 69}, {"tt", 4}, {"xyz", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(ContentMask(c.letters), c.mask) << c.letters;
}

TEST(CartridgeHeaderFields, DatePacking) {
  struct Case {
    int year, month, day;
    uint16_t packed;
  } cases[] = {
      {2026, 7, 1, 31 << 9 | 7 << 5 | 1},
      {1995, 1, 1, 0 << 9 | 1 << 5 | 1},
      {2122, 12, 31, 127 << 9 | 12 << 5 | 31},
      {2123, 3, 15, 0 << 9 | 3 << 5 | 15},  // the year field wraps at 128
  };
  for (const Case& c : cases) {
    std::time_t t = Utc(c.year, c.month, c.day);
    std::tm utc{};
    gmtime_r(&t, &utc);
    EXPECT_EQ(CartridgeDate(utc), c.packed) << c.year;
  }
}

// The whole header of a cartridge with no sections, byte for byte.
TEST_F(CartridgeFile, HeaderImageByteForByte) {
  // A negative coordinate is stored as its 32-bit two's complement, as the expected bytes at 0x3F
  // show.
  Cartridge.boxMinY = -100, Cartridge.boxMinX = 200, Cartridge.boxMaxY = 3000, Cartridge.boxMaxX = 40000;
  Cartridge.levelCount = 1;
  CreateCartridgeFile();
  // 271 bytes of header are written at creation, so the first section starts at byte 271.
  EXPECT_EQ(Cartridge.runningOffset, 271u);
  Finish();

  // The expected image starts as all zeros. Only the listed fields are filled in; every other byte
  // must stay zero.
  std::string h(271, '\0');
  auto put = [&](size_t at, const std::string& b) { h.replace(at, b.size(), b); };
  put(0x00, Bytes({0x0F, 0x01}));
  put(0x02, Bytes({0xAA, 0xFF, 0xAA, 0xFF}));
  // The file length, which here is the header alone.
  put(0x0A, Le32(271));
  put(0x0E, Bytes({2}));
  put(0x0F, Bytes({233, 0}));
  put(0x11, Bytes({0xE1, 0x3E}));  // 2026-07-01: 31 << 9 | 7 << 5 | 1
  put(0x13, "LAGO DI GARDA 1:25000<SCALE<1:50000");
  put(0x3C, Bytes({4, 2, 2}));
  put(0x3F, Le32(static_cast<uint32_t>(-100)) + Le32(200) + Le32(3000) + Le32(40000));
  put(0x4F, Bytes({1}));
  put(0x70, Le32(0x12345678));
  put(0x78, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  put(0x8B, Bytes({0x01, 0x03, 0x53, 0x1D, 0xFF, 0x15, 0x14, 0x04, 0x01}) + "NORVA ITALY" +
                Bytes({0x00, 0x53, 0x52, 0x30, 0x30, 0x00, 0xFF, 0x17, 0x03, 0x41, 0x01, 0xFF, 0x18, 0x01,
                       0xFF, 0x14, 0x00}) +
                std::string(27, '\xFF'));
  put(0xD7, Bytes({1, 0xFF}));
  put(0xE1, Bytes({0xFF, 0x07}));
  put(0xFB, Bytes({0x64, 0x96, 12, 9}));
  // The sum runs while bytes 0x06 to 0x09 are still zero. The stored checksum is therefore the
  // byte sum of the file with its own field zeroed.
  uint32_t sum = 0;
  for (unsigned char c : h) sum += c;
  put(0x06, Le32(sum));

  std::string file = ReadAll("EUR12345.C04");
  ASSERT_EQ(file.size(), 271u);
  for (size_t i = 0; i < 271; ++i)
    EXPECT_EQ(static_cast<unsigned char>(file[i]), static_cast<unsigned char>(h[i])) << "header byte 0x" << std::hex << i;
  EXPECT_EQ(checksumOut, "WriteChecksum: len is 271\n");
}

// The cartridge is written beside its name: an earlier cartridge there stays
// byte for byte through every pass, and the new one takes its place in one
// step once whole, leaving nothing else behind.
TEST_F(CartridgeFile, AnEarlierCartridgeStaysUntilTheNewOneIsWhole) {
  const std::string earlier = "an earlier cartridge, whole" + std::string(1000, 'e');
  testutil::WriteAll(dir / "EUR12345.C04", earlier);
  const std::vector<std::function<void()>> passes = {
      [] { CreateCartridgeFile(); },
      [] {
        RecordSectionStart(CartridgeSlot::LanguageDictionary);
        // 3 << 20 is 3 MiB.
        std::string big(3 << 20, 'x');  // past the pending block: handed to the file
        WriteToCartridge(big.data(), big.size());
      },
      [] { CloseCartridgeFile(); },
      [] { WriteLeftOvers(); },
  };
  for (size_t i = 0; i < passes.size(); ++i) {
    passes[i]();
    // After every pass, including the patch pass, the name still gives the earlier bytes.
    EXPECT_EQ(ReadAll("EUR12345.C04"), earlier) << "after step " << i;
  }
  testing::internal::CaptureStdout();
  WriteChecksum();
  testing::internal::GetCapturedStdout();
  envelope::Envelope e = envelope::Read("EUR12345.C04");
  EXPECT_TRUE(e.problems.empty()) << testing::PrintToString(e.problems);
  // 271 header bytes plus the 3 MiB section. The single name that remains shows that the written
  // file replaced the earlier one and nothing was left beside it.
  EXPECT_EQ(e.bytes.size(), 271u + (3 << 20));
  EXPECT_EQ(Names(), std::vector<std::string>{"EUR12345.C04"});
}

// A run that ends before the cartridge is whole (a fatal end while it is
// appended, patched or summed) leaves an earlier cartridge byte for byte.
// Where there is none, the file as far as it was written takes the name
// with the placeholder header of its creation: the fixed fields alone, no
// section offset, length or checksum, so it marks the failure and never
// passes for a whole cartridge. Each run is a process of its own, whose
// fatal end is a real exit.
TEST_F(CartridgeFile, AFatalEndLeavesTheEarlierCartridgeOrMarksTheFailure) {
  // Three stopping points: after an append, after the close, and after the patch pass.
  const std::function<void()> steps[] = {
      [] {
        RecordSectionStart(CartridgeSlot::LanguageDictionary);
        WriteToCartridge("LANG", 4);
      },
      [] {
        RecordSectionStart(CartridgeSlot::LanguageDictionary);
        WriteToCartridge("LANG", 4);
        CloseCartridgeFile();
      },
      [] {
        RecordSectionStart(CartridgeSlot::LanguageDictionary);
        WriteToCartridge("LANG", 4);
        CloseCartridgeFile();
        WriteLeftOvers();
      },
  };
  for (const bool earlier : {true, false}) {
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE((earlier ? "an earlier cartridge, step " : "no earlier cartridge, step ") + std::to_string(i));
      std::remove("EUR12345.C04");
      if (earlier) testutil::WriteAll(dir / "EUR12345.C04", "the earlier cartridge");
      // Each run forks because FatalExit really ends the process. The parent then checks the
      // folder that the child left.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Standard output goes to /dev/null so the child's messages stay out of the test's output.
        // Exit code 3 marks a failed redirect, which the check for 1 would catch.
        if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
        CreateCartridgeFile();
        steps[i]();
        FatalExit();
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(Names(), std::vector<std::string>{"EUR12345.C04"});
      if (earlier) {
        EXPECT_EQ(ReadAll("EUR12345.C04"), "the earlier cartridge");
        continue;
      }
      const std::string file = ReadAll("EUR12345.C04");
      // 275 is the 271-byte placeholder header plus the 4 bytes of "LANG".
      ASSERT_EQ(file.size(), 275u);
      EXPECT_EQ(file.substr(0, 6), Bytes({0x0F, 0x01, 0xAA, 0xFF, 0xAA, 0xFF}));
      EXPECT_EQ(file.substr(0x06, 8), std::string(8, '\0'));  // checksum and length
      EXPECT_EQ(file.substr(0x13, 35), "LAGO DI GARDA 1:25000<SCALE<1:50000");
      EXPECT_EQ(file.substr(0x50, 4), Le32(0));  // no section offset
      EXPECT_EQ(file.substr(0xE3, 4), Le32(0));
      EXPECT_EQ(file.substr(0x8B, 64), std::string(64, '\0'));
      EXPECT_EQ(file.substr(0x78, 4), Le32(0xFFFFFFFF));
      EXPECT_EQ(file.substr(271), "LANG");
      // The independent reader must find problems, so a half-written file never passes for a whole
      // one.
      EXPECT_FALSE(envelope::Read("EUR12345.C04").problems.empty());
    }
  }
}

// Header, sections with their offsets, placeholders patched, checksum; then
// the independent reader checks every envelope field.
TEST_F(CartridgeFile, RoundTripThroughTheEnvelopeReader) {
  CreateCartridgeFile();
  Section(CartridgeSlot::LanguageDictionary, "LANG", 10);
  // The level table starts at 271 + 4 + 10 = 285. That is the value checked later.
  RecordHeaderSectionStart(HeaderSectionField::LevelTable);
  WriteToCartridge("\0\0", 2);
  RecordHeaderSectionStart(HeaderSectionField::Pictures);
  uint32_t picturesAt = Cartridge.runningOffset;
  WriteToCartridge("PICT", 4);
  Section(CartridgeSlot::Fonts, "FONT", 3);
  Section(CartridgeSlot::Huffman8, "HF08", 30000);
  Section(CartridgeSlot::Huffman16, "HF16", 5);
  Section(CartridgeSlot::Database, "DATA", 70000);
  Section(CartridgeSlot::Chains, "CHAI", 1);
  Section(CartridgeSlot::StartIndex, "STAR");
  // A bounding section written straight to the stream, then counted.
  uint32_t boundingAt = Cartridge.runningOffset;
  FILE* raw = CartridgeStream();
  ASSERT_EQ(std::fwrite("BOUNDING", 1, 8, raw), 8u);
  AddToRunningOffset(8);
  Section(CartridgeSlot::Levels, "LEVL", 46);
  // The display dictionary: three slots, two of them patched at the end.
  RecordSectionStart(CartridgeSlot::DisplayDictionary);
  uint32_t displayAt = Cartridge.runningOffset;
  WriteToCartridge("\0\0\0\0", 4);
  // Each placeholder takes four bytes where it is written, and its index is kept for the patch.
  // The offsets it will hold are only known once INDX and ORDR have been written.
  size_t indexPatch = WritePatchPlaceholder();
  size_t orderPatch = WritePatchPlaceholder();
  uint32_t indexAt = Cartridge.runningOffset;
  WriteToCartridge("INDX", 4);
  uint32_t orderAt = Cartridge.runningOffset;
  WriteToCartridge("ORDR", 4);
  SetPatchValue(indexPatch, indexAt);
  SetPatchValue(orderPatch, orderAt);
  // The data dictionary: five placeholders, the fifth patched with 0 and one
  // left without a value.
  RecordSectionStart(CartridgeSlot::DataDictionary);
  uint32_t dataAt = Cartridge.runningOffset;
  size_t p[5];
  // p[1] is never given a value. The check further down expects those four bytes to stay zero.
  for (size_t& i : p) i = WritePatchPlaceholder();
  WriteToCartridge("LIBS", 4);
  SetPatchValue(p[0], 0x01020304);
  SetPatchValue(p[2], dataAt + 20);
  SetPatchValue(p[3], 0);
  SetPatchValue(p[4], 0);
  Section(CartridgeSlot::Royalties, "ROYA");
  Section(CartridgeSlot::NearestExtension, "NEAR");
  uint32_t length = Cartridge.runningOffset;
  Finish();
  // Header and patch writes seek within bytes already counted. They must not move the running
  // offset, which equals the file length.
  EXPECT_EQ(Cartridge.runningOffset, length) << "header and patch writes leave the offset alone";

  envelope::Envelope e = envelope::Read("EUR12345.C04");
  EXPECT_TRUE(e.problems.empty()) << testing::PrintToString(e.problems);
  EXPECT_EQ(e.bytes.size(), length);
  EXPECT_EQ(e.date.year, 2026);
  EXPECT_EQ(e.date.month, 7);
  EXPECT_EQ(e.date.day, 1);
  EXPECT_EQ(e.description, "LAGO DI GARDA 1:25000<SCALE<1:50000");
  EXPECT_EQ(e.codeValue, 0x12345678u);
  EXPECT_EQ(e.contentMask, 2);
  struct Where {
    const char* name;
    const char* tag;
  } tagged[] = {{"language dictionary", "LANG"}, {"pictures", "PICT"},   {"fonts", "FONT"},
                {"huffman 8", "HF08"},           {"huffman 16", "HF16"}, {"database", "DATA"},
                {"chains", "CHAI"},              {"start index", "STAR"}, {"levels", "LEVL"},
                {"royalties", "ROYA"},           {"nearest extension", "NEAR"}};
  for (const Where& w : tagged) EXPECT_EQ(e.bytes.substr(e.SectionStart(w.name), 4), w.tag) << w.name;
  EXPECT_EQ(e.SectionStart("language dictionary"), 271u);
  // The pictures entry is stored relative to byte 271, the end of the header, unlike the other
  // sections.
  EXPECT_EQ(e.offsets["pictures"], picturesAt - 271);
  EXPECT_EQ(e.SectionStart("level table"), 285u);
  EXPECT_EQ(e.bytes.substr(boundingAt, 8), "BOUNDING");
  EXPECT_EQ(e.SectionStart("display dictionary"), displayAt);
  EXPECT_EQ(e.U32(displayAt + 4), indexAt);
  EXPECT_EQ(e.U32(displayAt + 8), orderAt);
  EXPECT_EQ(e.SectionStart("data dictionary"), dataAt);
  EXPECT_EQ(e.U32(dataAt), 0x01020304u);
  EXPECT_EQ(e.U32(dataAt + 4), 0u);  // no value recorded: left zero
  EXPECT_EQ(e.U32(dataAt + 8), dataAt + 20);
  // A section that was never recorded reads as offset 0.
  for (const char* absent : {"anticlutter", "code table", "port index", "tide-port index", "code table 2"})
    EXPECT_EQ(e.offsets[absent], 0u) << absent;
  EXPECT_EQ(checksumOut, "WriteChecksum: len is " + std::to_string(length) + "\n");
}

TEST_F(CartridgeFile, PatchesApplyInRecordedOrder) {
  CreateCartridgeFile();
  size_t first = WritePatchPlaceholder();
  // Both patches point at the same four bytes. The one recorded second wins, even though its value
  // was set first, so patches apply in the order they were recorded.
  size_t second = AddPatchPosition(Cartridge.patches[first].position);
  SetPatchValue(second, 0xBBBBBBBB);
  SetPatchValue(first, 0xAAAAAAAA);
  Finish();
  EXPECT_EQ(ReadAll("EUR12345.C04").substr(271, 4), Le32(0xBBBBBBBB));
}

TEST_F(CartridgeFile, DateIsTakenOncePerRun) {
  // A run that passes midnight UTC keeps its first date, so the stored
  // checksum still matches the file.
  plat::SetClock(Utc(2026, 12, 31, 23, 59, 59));
  CreateCartridgeFile();
  WriteToCartridge("DATA", 4);
  CloseCartridgeFile();
  plat::SetClock(Utc(2027, 1, 1, 0, 0, 1));
  WriteLeftOvers();
  testing::internal::CaptureStdout();
  WriteChecksum();
  testing::internal::GetCapturedStdout();
  envelope::Envelope e = envelope::Read("EUR12345.C04");
  EXPECT_TRUE(e.problems.empty()) << testing::PrintToString(e.problems);
  EXPECT_EQ(e.date.year, 2026);
  EXPECT_EQ(e.date.month, 12);
  EXPECT_EQ(e.date.day, 31);
}

TEST_F(CartridgeFile, DescriptionIsCutAndZeroFilled) {
  // The description field runs from 0x13 up to 0x3C, which is 41 bytes. At most 40 text bytes are
  // kept, so a zero always follows.
  Cartridge.description = std::string(45, 'D');
  CreateCartridgeFile();
  Finish();
  envelope::Envelope e = envelope::Read("EUR12345.C04");
  EXPECT_TRUE(e.problems.empty()) << testing::PrintToString(e.problems);
  EXPECT_EQ(e.description, std::string(40, 'D'));

  ResetCartridgeOutput();
  Cartridge.description = "AB";
  CreateCartridgeFile();
  Finish();
  std::string file = ReadAll("EUR12345.C04");
  // A short description is followed by zeros to the end of the field.
  EXPECT_EQ(file.substr(0x13, 41), "AB" + std::string(39, '\0'));
}

// Fatal ends: the message, then FatalExit's text and exit code 1.
struct FatalCase {
  const char* what;
  std::function<void()> run;
  std::string out;  // standard output before FatalExit's text
  std::string err;  // standard error
};

TEST_F(CartridgeFile, FailuresEndTheRun) {
  // Write failures report "Can't write" on standard error. Broken bookkeeping reports an "ERROR:"
  // line on standard output. Both end with FatalExit's text and exit code 1.
  const FatalCase cases[] = {
      {"a failed large write",
       [] {
         CreateCartridgeFile();
         std::string big(3 << 20, 'x');
         FileSizeLimit full(1 << 20);
         WriteToCartridge(big.data(), big.size());
       },
       "", "\nCan't write EUR12345.C04\n"},
      {"a failed flush at the close",
       [] {
         CreateCartridgeFile();
         FileSizeLimit full(100);
         CloseCartridgeFile();
       },
       "", "\nCan't write EUR12345.C04\n"},
      {"a failed flush of the patch pass",
       [] {
         CreateCartridgeFile();
         WriteToCartridge("LANG", 4);
         CloseCartridgeFile();
         SetPatchValue(AddPatchPosition(271), 1);
         FileSizeLimit full(200);
         WriteLeftOvers();
       },
       "", "\nCan't write EUR12345.C04\n"},
      {"bytes written around the running offset",
       [] {
         CreateCartridgeFile();
         std::fputc('x', CartridgeStream());
         CloseCartridgeFile();
       },
       "ERROR: cartridge file EUR12345.C04 holds 272 bytes, the running offset is 271\n", ""},
      {"a direct write counted wrongly",
       [] {
         CreateCartridgeFile();
         std::fputs("abc", CartridgeStream());
         AddToRunningOffset(2);
       },
       "ERROR: cartridge file EUR12345.C04 is at byte 274, the running offset at 273\n", ""},
      {"an offset past 4 GB",
       [] {
         CreateCartridgeFile();
         Cartridge.runningOffset = 0xFFFFFFF0u;
         WriteToCartridge("0123456789abcdefg", 17);
       },
       "ERROR: cartridge file EUR12345.C04 would pass 4 GB: offset 4294967280, 17 bytes more\n", ""},
      {"a patch outside the file",
       [] {
         CreateCartridgeFile();
         SetPatchValue(AddPatchPosition(300), 1);
         CloseCartridgeFile();
         WriteLeftOvers();
       },
       "ERROR: patch position 300 lies outside the sections of EUR12345.C04\n", ""},
      {"an append after the close",
       [] {
         CreateCartridgeFile();
         CloseCartridgeFile();
         WriteToCartridge("x", 1);
       },
       "ERROR: cartridge file EUR12345.C04 is not open for appending\n", ""},
      {"a patch pass without a file",
       [] { WriteLeftOvers(); }, "ERROR: cartridge file EUR12345.C04 is not open for rewriting\n", ""},
      {"a folder in the cartridge's place",
       [] {
         std::filesystem::create_directory("EUR12345.C04");
         CreateCartridgeFile();
       },
       "", "\nCan't fopen EUR12345.C04 for wb\n"},
  };
  for (const FatalCase& c : cases) {
    // Every case starts from a reset output and no file. This keeps the cases apart from each
    // other.
    ResetCartridgeOutput();
    Cartridge.fileName = "EUR12345.C04";
    std::filesystem::remove("EUR12345.C04");
    testing::internal::CaptureStderr();
    auto o = CaptureRun(c.run);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.exitCode, 1) << c.what;
    EXPECT_EQ(o.out, c.out + kFatalText) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
}

TEST_F(CartridgeFile, LengthUpToTheLast32BitOffsetIsAccepted) {
  CreateCartridgeFile();
  Cartridge.runningOffset = 0xFFFFFFF0u;
  // Only 15 bytes are written. 0xFFFFFFF0 + 15 is 0xFFFFFFFF, the largest offset that 32 bits
  // hold, and it is accepted.
  auto o = CaptureRun([] { WriteToCartridge("0123456789abcdef", 15); });
  EXPECT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(Cartridge.runningOffset, 0xFFFFFFFFu);
}

}  // namespace

// The failure to make the file as a real process: message on standard
// error, FatalExit's text on standard output, exit code 1.
TEST(CartridgeOpen, FailureEndsTheProcess) {
  TempDir dir;
  std::filesystem::create_directory(dir / "EUR12345.C04");
  // Two cases: the named folder does not exist, and a folder already has the cartridge's name. In
  // both, the open fails.
  for (const std::string& name : {dir / "no folder/EUR12345.C04", dir / "EUR12345.C04"}) {
    std::string out = dir / "out.txt", err = dir / "err.txt";
    // The probe runs through the shell, with its two output streams sent to files that are then
    // compared.
    std::string cmd = "'" + std::string(NAVIMBRA_BIN) + "/cartridge_open_probe' '" + name + "' >'" + out + "' 2>'" +
                      err + "'";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << name;
    EXPECT_EQ(ReadAll(err), "\nCan't fopen " + name + " for wb\n");
    EXPECT_EQ(ReadAll(out), kFatalText);
  }
}
