// Interface and class identifiers: the 128-bit GUID in its usual split of
// one 32-bit, two 16-bit and eight 8-bit parts.
#pragma once
#include <cstdint>
#include <string>

struct nsID {
  uint32_t m0;
  uint16_t m1;
  uint16_t m2;
  uint8_t m3[8];

  bool Equals(const nsID& other) const;
  // Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", with or without the
  // braces, hex digits in either letter case. Returns false (and leaves the
  // object unchanged) for anything else.
  bool Parse(const char* text);
  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
  std::string ToString() const;
};

inline bool operator==(const nsID& a, const nsID& b) { return a.Equals(b); }

typedef nsID nsIID;
typedef nsID nsCID;
typedef const nsID& REFNSIID;

#define NS_GET_IID(T) (T::kIID)
