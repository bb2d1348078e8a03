// The one reader of numbers in tilewright's input texts.
#include <gtest/gtest.h>

#include "numbers.h"

namespace {

// Each case pairs a text with what ReadNumber must give: blanks around one number are allowed,
// while a second number, a unit, a comma, hex, nan, infinity, a bare sign or exponent, and 1e400
// (beyond a double's range) all give nullopt.
TEST(Numbers, ADecimalNumberStandsAloneOrIsNone) {
  struct Case {
    const char* text;
    std::optional<double> number;
  } cases[] = {
      {"45.5", 45.5},
      {" \t45.5\r\n", 45.5},
      {"+45.5", 45.5},
      {"-9.25", -9.25},
      {"-.5", -0.5},
      {"5.", 5},
      {"1e-3", 0.001},
      {"  12.00000000  ", 12},
      {"45.5.3", std::nullopt},
      {"45,5", std::nullopt},
      {"45.5 N", std::nullopt},
      {"12 13", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {"- 5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    // The text is quoted so that a failing empty or blank case still shows which one it was.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ReadNumber(c.text), c.number);
  }
}

// 2147483647 is the largest int32_t and is read; 2147483648 is one past it and refused, as is
// "2.0" although its value is whole.
TEST(Numbers, AWholeNumberHasNeitherPointNorExponent) {
  struct Case {
    const char* text;
    std::optional<int32_t> number;
  } cases[] = {
      {"2", 2},          {" +300 ", 300},       {"-1", -1},           {"2147483647", 2147483647},
      {"2.5", std::nullopt}, {"2.0", std::nullopt}, {"1e3", std::nullopt}, {"2147483648", std::nullopt},
      {"", std::nullopt},    {"7 8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ReadWholeNumber(c.text), c.number);
  }
}

}  // namespace
