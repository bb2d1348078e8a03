// The scanner's searches for one character and for either of two: every
// length and every place of the characters, against a plain search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "markup/MarkupScan.h"

namespace {

TEST(MarkupScan, FindUnitFindsTheFirstOccurrenceAtEveryOffset) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t start = 0; start <= length; ++start) {
      // None, one at each place, and two (the first must win).
      for (size_t at = start; at <= length; ++at) {
        for (size_t second = at; second <= length; ++second) {
          std::u16string text(length, u'x');
          if (at < length) text[at] = u'<';
          if (second < length) text[second] = u'<';
          // A wanted unit just before the range must not be found.
          if (start > 0) text[start - 1] = u'<';
          const char16_t* begin = text.data() + start;
          const char16_t* end = text.data() + length;
          const char16_t* want = std::find(begin, end, u'<');
          const char16_t* got = markup_scan::FindUnit(begin, end, u'<');
          ASSERT_EQ(got, want == end ? nullptr : want) << length << " " << start << " " << at << " " << second;
        }
      }
    }
  }
}

TEST(MarkupScan, FindEitherFindsTheFirstOfTwoAtEveryOffset) {
  // One of each wanted unit at every pair of places: whichever comes first
  // must be found, also in the last eight units of the range.
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t start = 0; start <= length; ++start) {
      for (size_t at = start; at <= length; ++at) {
        for (size_t second = start; second <= length; ++second) {
          std::u16string text(length, u'x');
          if (at < length) text[at] = u'"';
          if (second < length && second != at) text[second] = u'&';
          if (start > 0) text[start - 1] = u'&';
          const char16_t* begin = text.data() + start;
          const char16_t* end = text.data() + length;
          const char16_t* want = std::find_if(begin, end, [](char16_t c) { return c == u'"' || c == u'&'; });
          const char16_t* got = markup_scan::FindEither(begin, end, u'"', u'&');
          ASSERT_EQ(got, want == end ? nullptr : want) << length << " " << start << " " << at << " " << second;
        }
      }
    }
  }
}

}  // namespace
