// Thins a line to the vertices needed to stay within a tolerance of it, by
// recursive splitting at the farthest vertex, and can nudge each chosen
// vertex by up to the tolerance so that the two lines meeting at it lie
// closer to the vertices they replace. The level outlines are smoothed with it.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
// Input and output record; the flag is carried through unchanged.
struct SimplifyRecord {
  uint8_t flag;
  double x;
  double y;
};
#pragma pack(pop)
static_assert(sizeof(SimplifyRecord) == 17);

// Entries of the sub-line table (one more is kept as scratch for relocation).
constexpr int kSubLineLimit = 32000;

// Simplifies records[0 .. count-1] in place, keeping the first and the last
// vertex, and sets count to the number kept. Returns 0, or 1 when no work
// buffer could be had. A line needing kSubLineLimit stretches ends the
// process with "Line buffer is too small..." on standard error, exit code 1.
int SimplifyLine(SimplifyRecord* records, int32_t& count, double tolerance, int relocate, int iterations);
