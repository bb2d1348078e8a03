#include "map/assembly/objects/class_usage.h"

std::vector<ClassUsage>& ClassUsageList() {
  static std::vector<ClassUsage> usage;
  return usage;
}

void ClearClassUsage() { ClassUsageList().clear(); }

void CountClassUsage(uint16_t classCode, uint32_t dbIndex) {
  std::vector<ClassUsage>& usage = ClassUsageList();
  for (ClassUsage& u : usage) {
    if (u.classCode != classCode) continue;
    // The count is a byte: it stays at 255 instead of wrapping to 0, which
    // would drop a class met 256 times from the lists.
    if (u.count < 255) ++u.count;
    if (u.firstDbIndex == kNoClassRecord) u.firstDbIndex = dbIndex;
    return;
  }
  usage.push_back({classCode, 1, dbIndex});
}
