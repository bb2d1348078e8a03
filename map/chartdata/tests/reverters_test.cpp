// The order and display dictionary reverters: kept sections, exact working
// file bytes, and their failures on standard error with exit code -1.
#include "map/chartdata/reverters.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/exit.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

// Exit code and standard error text of one reverter call; exitCode stays 0 when the call returns
// normally instead of ending the process.
struct Result {
  int exitCode = 0;  // 0: returned
  std::string err;
};

// Runs f with standard error captured and an ExitTrap in scope, so an exit inside f throws
// ExitTrapped and its code lands in exitCode. The trap's block closes before the captured text is
// read back.
template <class F>
Result RunReverter(F&& f) {
  Result r;
  testing::internal::CaptureStderr();
  {
    plat::ExitTrap trap;
    try {
      f();
    } catch (const plat::ExitTrapped& e) {
      r.exitCode = e.code;
    }
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Only the section whose line first contains the product name is kept, up to ">>>EOD<<<", with CR
// LF line ends and a NumOfEntries header counting the kept lines.
TEST(OrderReverter, KeepsOnlyTheProductionSection) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string input;
    std::string output;
  } cases[] = {
      {"second of two sections, CR LF input",
       "[OTHER]\r\n81\r\n>>>EOD<<<\r\n[PLENA]\r\n423\r\n30\r\n>>>EOD<<<\r\n[LAST]\r\n",
       "NumOfEntries:2\r\n423\r\n30\r\n"},
      {"section line that also ends it", "[PLENA] >>>EOD<<<\n423\n", "NumOfEntries:0\r\n"},
      {"first line containing the name wins", "PLENA\n1\n>>>EOD<<<\nPLENA\n2\n>>>EOD<<<\n",
       "NumOfEntries:1\r\n1\r\n"},
      // A NUL inside a line goes out with the rest of the line.
      {"NUL inside a line", std::string("[PLENA]\n42\0x3\n>>>EOD<<<\n", 24),
       std::string("NumOfEntries:1\r\n42\0x3\r\n", 23)},
  };
  // Every case rewrites the same input file and the same 8.tmp in one directory, so each result
  // comes only from its own input.
  for (const auto& c : cases) {
    WriteAll(dir / "kr52ordr.dic", c.input);
    Result r = RunReverter([&] { DicReverter().ReverseOrderDictionary(dir / "kr52ordr.dic", dir / "8.tmp", "PLENA"); });
    EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
    EXPECT_EQ(ReadAll(dir / "8.tmp"), c.output) << c.what;
  }
}

// Each failure ends the process with -1 and one exact line on standard error; the messages are
// matched word for word, spelling included.
TEST(OrderReverter, FailuresGoToStandardErrorWithMinusOne) {
  TempDir dir;
  std::string in = dir / "kr52ordr.dic";
  struct Case {
    const char* what;
    const char* input;  // nullptr: no file
    std::string output;
    std::string err;
  } cases[] = {
      {"no input", nullptr, dir / "8.tmp", "The dictionary reverter can't open input file \"" + in + "\"\n"},
      {"no section", "[OTHER]\n1\n>>>EOD<<<\n", dir / "8.tmp",
       "The dictionary reverter can't find the PLENA section in the input file \"" + in + "\"\n"},
      {"no end", "[PLENA]\n1\n2\n", dir / "8.tmp",
       "The dictionary reverter found and unexpected eof file readint the PLENA section in the input file \"" + in +
           "\"\n"},
      {"output folder missing", "[PLENA]\n>>>EOD<<<\n", dir / "none/8.tmp",
       "Can't open output file \"" + dir / "none/8.tmp" + "\"\n"},
  };
  for (const auto& c : cases) {
    // Removing the input first gives the nullptr case no file at all, not the one an earlier case
    // wrote.
    std::remove(in.c_str());
    if (c.input) WriteAll(in, c.input);
    Result r = RunReverter([&] { DicReverter().ReverseOrderDictionary(in, c.output, "PLENA"); });
    EXPECT_EQ(r.exitCode, -1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// A class is kept when the field after its pipe names the product, and it goes out without that
// field; its tab-indented body lines follow it. Comment and blank lines are dropped. PLENA_NAMED
// is dropped: the name of the class does not count.
TEST(DisplayReverter, KeepsProductionClassesWithTheirBodies) {
  TempDir dir;
  WriteAll(dir / "kr52disp.dic",
           "; display dictionary\r\n"
           "\r\n"
           "RASTER_PICTURE|/PROD:PLENA /PROD:MARE\r\n"
           "\tPICPNT:PICPNT\r\n"
           "; a comment inside the body\r\n"
           "\r\n"
           "\tNumOfGeometries:1\r\n"
           "\tTEXT|black|white|over|transp\r\n"
           "SEA_AREA|/PROD:MARE\r\n"
           "\tDEPARE:DEPARE\r\n"
           "\tNumOfGeometries:0\r\n"
           "PLENA_NAMED|/PROD:MARE\r\n"
           "\tNumOfGeometries:0\r\n"
           "LAST|/PROD:PLENA\r\n");
  Result r = RunReverter([&] { DicReverter().ReverseDisplayDictionary(dir / "kr52disp.dic", dir / "G.tmp", "PLENA"); });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(dir / "G.tmp"),
            "NumberOfClasses:2\r\n"
            "RASTER_PICTURE\r\n"
            "\tPICPNT:PICPNT\r\n"
            "\tNumOfGeometries:1\r\n"
            "\tTEXT|black|white|over|transp\r\n"
            "LAST\r\n");
}

// Empty input still gives a header with a count of 0. A class line without a pipe, a missing input
// and a missing output folder each exit with -1.
TEST(DisplayReverter, EmptyInputAndFailures) {
  TempDir dir;
  std::string in = dir / "kr52disp.dic";
  WriteAll(in, "");
  Result ok = RunReverter([&] { DicReverter().ReverseDisplayDictionary(in, dir / "G.tmp", "PLENA"); });
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ReadAll(dir / "G.tmp"), "NumberOfClasses:0\r\n");

  WriteAll(in, "GOOD|/PROD:PLENA\n\tNumOfGeometries:0\nNO PIPE HERE\n\tx\n");
  Result pipe = RunReverter([&] { DicReverter().ReverseDisplayDictionary(in, dir / "G.tmp", "PLENA"); });
  EXPECT_EQ(pipe.exitCode, -1);
  EXPECT_EQ(pipe.err,
            "The dictionary reverter can't find the division pipe of the dics specifier in the input file \"" + in +
                "\"\n");

  Result missing = RunReverter([&] { DicReverter().ReverseDisplayDictionary(dir / "none.dic", dir / "G.tmp", "PLENA"); });
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_EQ(missing.err, "Can't open input file \"" + dir / "none.dic" + "\"\n");

  WriteAll(in, "A|PLENA\n");
  Result out = RunReverter([&] { DicReverter().ReverseDisplayDictionary(in, dir / "no/G.tmp", "PLENA"); });
  EXPECT_EQ(out.exitCode, -1);
  EXPECT_EQ(out.err, "Can't open output file \"" + dir / "no/G.tmp" + "\"\n");
}

// A working file that cannot be written whole (a full disk, here the file
// size limit below its size) ends the process as the other failures do,
// and leaves no short file behind: an earlier file of that name stays as it
// was. Each runs in a child process that the limit binds.
TEST(Reverters, OutputThatCannotBeWrittenEndsWithMinusOne) {
  TempDir dir;
  // Two hundred entries make each output well over the 500-byte file limit set below; the check at
  // the end confirms that the unbounded output passes 500 bytes.
  std::string order = "[PLENA]\n", display;
  for (int i = 0; i < 200; ++i) {
    order += std::to_string(400 + i) + "\n";
    display += "A" + std::to_string(i) + "|PLENA\n\tNumOfGeometries:0\n";
  }
  WriteAll(dir / "kr52ordr.dic", order + ">>>EOD<<<\n");
  WriteAll(dir / "kr52disp.dic", display);
  const std::function<void()> reverters[] = {
      [&] { DicReverter().ReverseOrderDictionary(dir / "kr52ordr.dic", dir / "8.tmp", "PLENA"); },
      [&] { DicReverter().ReverseDisplayDictionary(dir / "kr52disp.dic", dir / "8.tmp", "PLENA"); },
  };
  // Both reverters write the same 8.tmp, which is seeded with an earlier copy before each run.
  for (const auto& reverse : reverters) {
    WriteAll(dir / "8.tmp", "an earlier working copy");
    // The child process returns its check as a bool. The parent then sees the earlier copy
    // unchanged and the same call succeeding without the limit.
    EXPECT_TRUE(testutil::InChildWithFileLimit(500, [&] {
      const Result r = RunReverter(reverse);
      return r.exitCode == -1 && r.err == "Can't write output file \"" + dir / "8.tmp" + "\"\n";
    }));
    EXPECT_EQ(ReadAll(dir / "8.tmp"), "an earlier working copy");
    // Without the limit the same input is written whole.
    EXPECT_EQ(RunReverter(reverse).exitCode, 0);
    EXPECT_GT(ReadAll(dir / "8.tmp").size(), 500u);
  }
}

}  // namespace
