// The one reader of numbers in the texts of outside files (tilewright's
// ".map", KML and world files, waybook's GPX, PLT and route files).
#include <gtest/gtest.h>

#include "platform/numbers.h"

namespace {

using plat::NumberLength;
using plat::ReadNumber;
using plat::ReadWholeNumber;

// The cases pin ReadNumber's rule. Blanks around the text are allowed, as are one sign, digits
// with at most one point, and an optional exponent with digits. Anything else gives no number:
// text left over, a second number, a comma, hex, the names nan and inf, or a value beyond double's
// range such as "1e400".
TEST(Numbers, ADecimalNumberStandsAloneOrIsNone) {
  struct Case {
    const char* text;
    // std::nullopt marks a text that is refused.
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
      {"+-45.5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {"++5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"e5", std::nullopt},
      {"1e+", std::nullopt},
      {"+3.6e1", 36},
      {"1E+2", 100},
      {"- 5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"1e400", std::nullopt},
  };
  // The trace names the text, so a failed case shows which input broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ReadNumber(c.text), c.number);
  }
}

// The blank and sign rules are the same, but only int32_t values are read. "2.0" and "1e3" are
// refused though their values are whole, and 2147483648, one past the int32_t maximum, is refused.
TEST(Numbers, AWholeNumberHasNeitherPointNorExponent) {
  struct Case {
    const char* text;
    std::optional<int32_t> number;
  } cases[] = {
      {"2", 2},          {" +300 ", 300},       {"-1", -1},           {"2147483647", 2147483647},
      {"2.5", std::nullopt}, {"2.0", std::nullopt}, {"1e3", std::nullopt}, {"2147483648", std::nullopt},
      {"", std::nullopt},    {"7 8", std::nullopt},  {"+-5", std::nullopt}, {"+5.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ReadWholeNumber(c.text), c.number);
  }
}

// The start of a text that is a number: what a reader that stops at the
// first other character (as C's strtod) takes, with the same sign rule.
TEST(Numbers, TheNumberAtTheStartOfATextEndsWhereTheGrammarEnds) {
  // The length counts the characters taken from the very start. A leading blank gives 0 (" 1"),
  // unlike ReadNumber. An exponent without digits is left out, so "1e+" gives 1.
  struct Case {
    const char* text;
    size_t length;
  } cases[] = {
      {"45.5.3", 4}, {"12abc", 2}, {"-8.25 m", 5}, {"1e", 1},   {"1e+", 1},  {"1e-3x", 4}, {"5.", 2},
      {".5", 2},     {"+-1", 0},   {"--1", 0},     {" 1", 0},   {".", 0},    {"-.e1", 0},  {"", 0},
      {"+.5e+2", 6}, {"7,5", 1},   {"inf", 0},     {"0x1p3", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberLength(c.text), c.length) << '"' << c.text << '"';
}

// Only blanks at the ends go (spaces, tabs, CR, LF); the double space inside "TRENTO  ALTO" stays,
// and an all-blank text becomes empty.
TEST(Numbers, TrimTakesTheBlanksAroundAField) {
  EXPECT_EQ(plat::Trim(" \t 9.25\r\n"), "9.25");
  EXPECT_EQ(plat::Trim("  TRENTO  ALTO "), "TRENTO  ALTO");
  EXPECT_EQ(plat::Trim(" \t\r\n"), "");
  EXPECT_EQ(plat::Trim(""), "");
  EXPECT_EQ(plat::Trim("x"), "x");
}

}  // namespace
