// The database side of the cartridge: the pictures and palettes section,
// the database (index, records, bit-pointer files, the road graph block),
// the code table, the start index with its administrative-area table, and
// the graph steps that only report. The byte layouts of the road graph
// block, the administrative-area table and the code table are in
// docs/cartridge-tables.md.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "map/assembly/objects/digital_images.h"

struct ChainRecord;

// --- Pictures and palettes -------------------------------------------------

// The pictures and palettes section (header 0xE7, section start less 271):
// one record per multimedia entry of the run, in the order the entries were
// made. Every record must start at the section offset that the entry's
// references (attribute 633) hold; a record that would start elsewhere ends
// the run.
void WritePictures();

// --- Bit-pointer files -----------------------------------------------------

// Rebuilds a bit-pointer file from its sorted copy: one 13-byte line per
// database index 0 to recordCount, "%010u 0\n" with the value of the index's
// line, or zeros where the index has none. A second value for one index,
// an index past the records or a line that is no "<index>,<value>" ends the
// run.
void RebuildBitPointerFile(const std::string& name, const std::string& sortedName, uint32_t recordCount);
// Step 1 of the database: every bit-pointer file closed, sorted through the
// native "sort" command into "BitPtrFile_<n>.sorted.txt", rebuilt from that
// copy, the copy deleted, and the file opened again for rewriting.
void SortBitPointerFiles();
// Reopens every bit-pointer file for reading (after the graph steps).
void ReopenBitPointerFilesForReading();

// --- Database --------------------------------------------------------------

// The database step: the bit-pointer files sorted and rebuilt, then
// "Writing database...\n" and the database section (header 0x58): the index
// of the cell slots (the cells with records, in the order they made their
// first record), the records, and the road graph block. The DB pointer
// table is built for the records before they are written, and every record
// must start where its pointer says; each bit-pointer line of a record is
// rewritten with the file position of its value. More than 65535 slots end
// the run. The bit-pointer files are closed at the end.
void WriteDatabase();

// The road graph block that ends the database section: the counts, then
// every cell's road parts (the cell's road list records where they start),
// the maneuver table and the signpost table. Each road part leaves a
// placeholder for its chain's file offset, filled by CalculateRoadChainPointers.
void WriteRoadGraph();
// Sets the road parts' chain placeholders from the file offsets the chains
// section gave their chains (ChainRecord::fileOffset). A road part whose
// chain was not written ends the run.
void CalculateRoadChainPointers();

// --- Code table --------------------------------------------------------------

// True when the settings ask for the code table and the port indexes: the
// ports flag is on and the content letters hold no "A".
bool CodeTableWanted();
// The code table (header 0x7D): the multi object codes as 7-byte records
// with the DB pointer of their class's first record, a closing record, then
// the second part (header 0x10B): the other object code list.
void WriteCodeTable();

// --- Start index ---------------------------------------------------------------

// The administrative-area table of the start index: u32 count, then per area
// its DB pointer, its 10-byte code and four NUL-ended texts. Returns the
// table's byte length.
uint32_t WriteAdminAreaTable();
// The start index (header 0xDD): u32 0, u16 the road network's start value,
// the administrative-area table and the length its writer returned.
void WriteStartIndex();

// --- The steps in the order of the sequence ------------------------------------

// The database step (with the DB pointer table), then the code table and
// the port indexes when the settings ask for them.
void WriteDatabaseSteps();
// "Calculating pointers...", the start index, and the graph steps that
// write nothing; the bit-pointer files are then open for reading.
void WriteStartIndexSteps();

// Starts a new run (tests).
void ResetDatabaseSections();
