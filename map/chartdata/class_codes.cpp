/*
 * Scans every slot of the object dictionary in order, skips slots with an empty acronym, and
 * returns the first slot that matches ignoring case.
 */
#include "class_codes.h"

#include "chart_catalogues.h"
#include "platform/paths.h"

uint16_t FindObjectClassCode(const std::string& acronym) {
  for (int code = 0; code < kDictionarySize; ++code) {
    const ObjectEntry& e = ObjectDictionary[static_cast<size_t>(code)];
    if (e.acronym[0] != '\0' && plat::EqualNoCase(e.acronym, acronym)) return static_cast<uint16_t>(code);
  }
  return 65535;
}
