/*
 * Tests CheckCdgCode on cartridge codes of the form "EU-R123.45". An accepted code returns true,
 * prints nothing, packs into Cartridge.codeValue and is rewritten in place without its dash and
 * dot. A rejected code prints its error and then either returns false or ends the process with
 * exit code 1 and the fatal text, depending on which check failed.
 */
#include <gtest/gtest.h>

#include "map/core/cartridge_output.h"
#include "map/assembly/driver/cdgcode.h"
#include "platform/tests/capture.h"

using testutil::CaptureRun;

// Worked packing from the EA row's layout: EU-R123.45 is 3<<26 | 45<<19 | 123<<9 | 17<<4 | 15 =
// 224982815. Here EU is 3, R is letter 17 counting A as 0, and the low four bits are 15.
TEST(CheckCdgCode, AcceptsAndPacks) {
  struct Case {
    const char* code;
    uint32_t value;
    const char* base;
  } cases[] = {
      {"EU-R123.45", 224982815u, "EUR12345"},  // 0x0D68F71F
      // By the packing rule NA has regional index 0, so the value is
      // 0x00380A00 (a value ending in 9 would be the zone IN).
      {"NA-A005.07", 3672576u, "NAA00507"},
      {"eu-r123.45", 224982815u, "EUr12345"},
      {"CU-A000.00", 15u, "CUA00000"},
      {"WW-A000.00", 67108879u, "WWA00000"},
      {"EA-Z999.99", (5u << 26) | (99u << 19) | (999u << 9) | (25u << 4) | 15u, "EAZ99999"},
  };
  // The lower-case row packs to the same value, but its rewritten text keeps the sub-zone letter
  // as typed ("EUr12345").
  for (const auto& c : cases) {
    std::string code = c.code;
    bool ok = false;
    auto o = CaptureRun([&] { ok = CheckCdgCode(code); });
    EXPECT_TRUE(ok) << c.code << o.out;
    EXPECT_EQ(Cartridge.codeValue, c.value) << c.code;
    // The code is taken by reference, so the shortened form is read back from the same string.
    EXPECT_EQ(code, c.base);
    EXPECT_EQ(o.out, "");
  }
}

TEST(CheckCdgCode, RejectsWithItsMessages) {
  struct Case {
    const char* code;
    const char* message;
    bool fatal;
  } cases[] = {
      {"EU-R123.456", "ERROR: CdgCode len wrong\n", false},
      {"EU-R123.4", "ERROR: CdgCode len wrong\n", false},
      {"EU-R12.345", "ERROR: Dash or dot are missing\n", true},
      {"EUxR123.45", "ERROR: Dash or dot are missing\n", true},
      {"EU-RA23.45", "ERROR: Code or SubCode are not numbers\n", false},
      {"EU-R123.4x", "ERROR: Code or SubCode are not numbers\n", false},
      {"EU-1123.45", "ERROR: Zone SubCode is not a letter\n", true},
      // Both faults: the digits are checked first.
      {"EU-1A23.45", "ERROR: Code or SubCode are not numbers\n", false},
      {"XX-R123.45", "ERROR: The Zone Code does not exist in the current Zone Code list\n", false},
  };
  // The fatal rows are the dash or dot check and the sub-zone letter check; the length, digit and
  // zone-list checks only return false.
  for (const auto& c : cases) {
    std::string code = c.code;
    bool ok = true;
    auto o = CaptureRun([&] { ok = CheckCdgCode(code); });
    // CaptureRun reports whether the call ended the process, so a fatal check never reaches the
    // assignment to ok.
    EXPECT_EQ(o.exited(), c.fatal) << c.code;
    if (c.fatal) {
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.out, std::string(c.message) +
                           "There has been happened an irregular condition that has terminated "
                           "the program. Contact the author.\n");
    } else {
      EXPECT_FALSE(ok) << c.code;
      EXPECT_EQ(o.out, c.message);
    }
  }
}
