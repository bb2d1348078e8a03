// The classes the object conversion met: how often each (counted to 255,
// where it stays) and the DB index of the record of its first object. The
// object code lists and the code table are made from it.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr uint32_t kNoClassRecord = 0xFFFFFFFFu;
struct ClassUsage {
  uint16_t classCode = 0;
  uint8_t count = 0;
  uint32_t firstDbIndex = kNoClassRecord;
};
// The classes the object conversion met, in the order met.
std::vector<ClassUsage>& ClassUsageList();
// Counts one object of the class, converted into the record dbIndex.
void CountClassUsage(uint16_t classCode, uint32_t dbIndex);
// Clears the usage list.
void ClearClassUsage();
