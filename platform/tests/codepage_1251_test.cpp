// Windows-1251 read into UTF-8, byte by byte, against the C library's own
// conversion (iconv), which shares nothing with the table.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/codepage.h"

namespace {

// iconv's reading of one byte in CP1251 as UTF-8; empty when it has none.
std::string IconvCp1251(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "the C library has no CP1251 conversion";
    return "";
  }
  char in[1] = {static_cast<char>(byte)}, out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  return done == static_cast<size_t>(-1) ? "" : std::string(out, sizeof out - outLeft);
}

TEST(Cp1251, EveryByteReadsAsTheCLibraryReadsIt) {
  for (int b = 0; b < 256; ++b) {
    const std::string mine = plat::Cp1251ToUtf8(std::string(1, static_cast<char>(b)));
    if (b == 0x98) {
      // Unassigned: the Windows conversion keeps the byte's own code point.
      EXPECT_EQ(IconvCp1251(0x98), "");
      EXPECT_EQ(mine, "\xC2\x98");
      continue;
    }
    EXPECT_EQ(mine, IconvCp1251(static_cast<unsigned char>(b))) << "byte " << b;
  }
  // A name as a Cyrillic Windows program writes it.
  EXPECT_EQ(plat::Cp1251ToUtf8("\xCA\xE0\xF0\xF2\xE0.jpg"), "Карта.jpg");
}

}  // namespace
