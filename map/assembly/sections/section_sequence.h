// The section sequence of the cartridge: WriteAll creates "<base>.C04",
// appends the sections in their fixed order and ends with the patch pass and
// the checksum; and the sections the sequence writes itself that need no
// chart cells (level table, font table, Huffman tables).
#pragma once
#include <string>

// The level table: a u16 entry count, always 0 here (header 0xF7).
void WriteLevelTable();
// The font table from "<dictionary folder>\fonts.txt" (header 0xEF): the
// declared count byte, then per font u32 length, name with NUL, font file.
// Every vector-symbol font of the display dictionary must be stored.
void WriteFontTable();
// "<base>.HFT" (header 0xCB), then "<base>.16HFT" (header 0xF3), copied whole.
void WriteHuffmanTables();

// The port index ("PPortIndexSortedFiltered.txt", header 0x103) and the
// tide-port index ("ORearIndexSortedFiltered.txt", header 0x107): a 3-byte
// count of 166-byte lines, then per line the 3-byte number that starts at
// its character 152.
void WritePortIndexes();

// The whole sequence, with its progress messages. The anticlutter
// dictionary is written when the object conversion met attribute 597.
void WriteAll();
