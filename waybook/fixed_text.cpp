#include "fixed_text.h"

namespace waybook {

std::u16string_view CutWhole(std::u16string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits || maxUnits == 0) return text.substr(0, maxUnits);
  // A high surrogate kept last with its low surrogate cut off goes too.
  const char16_t last = text[maxUnits - 1], next = text[maxUnits];
  const bool splitsPair = last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF;
  return text.substr(0, splitsPair ? maxUnits - 1 : maxUnits);
}

}  // namespace waybook
