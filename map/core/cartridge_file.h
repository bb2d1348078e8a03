// Writing the cartridge file "<base>.C04" through the Cartridge record: the
// 271-byte header, the one append path with its running offset, the section
// offsets, the patch pairs, the patch pass and the checksum.
//
// The file is written in three passes, all into one file beside the
// cartridge's name (plat::FileBeside), which takes the name once whole:
//   1. CreateCartridgeFile (the file made anew, header with zero offsets),
//      every section through WriteToCartridge, CloseCartridgeFile;
//   2. WriteLeftOvers (in place): section offsets into the header, header
//      rewritten, patch pairs applied;
//   3. WriteChecksum: length and byte sum into the header; the file is then
//      synced and replaces an earlier cartridge of its name in one step.
// Every write, flush and seek is checked; a failure ends the run through
// FatalExit. A run that ends before the cartridge took its name (a fatal
// end, a kill at any write) leaves an earlier cartridge of that name byte
// for byte as it was. Where there is none, a fatal end gives the name to the
// file as far as it was written, with the placeholder header of pass 1
// (fixed fields only; offsets, length and checksum zero), so that it marks
// the failure and never passes for a whole cartridge. Offsets are 32-bit in
// the format: a cartridge that would pass 4 GB ends the run instead of
// wrapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "map/core/cartridge_output.h"

// Clears the run state of the Cartridge record at start-up: the overall box
// to minimum 2000000000 and maximum -2000000000, the running offset, the
// counters, the header image, the section offsets, the patch pairs and the
// header date. The description, file name, code value and content letters
// are left as they are.
void ResetCartridgeOutput();
// Sets the record's counters to 0 (chain bytes, database bytes, level
// records, cell records) before the chart cells are processed.
void ClearCartridgeCounters();

// Makes the file that becomes Cartridge.fileName (a path; relative ones from
// the working folder) beside that name and appends the header placeholder,
// with every offset field zero; the running offset is then 271. A file that
// cannot be made there (no such folder, a cartridge the user may not write,
// a folder in its place) prints "\nCan't fopen <name> for wb\n" to standard
// error and ends the run through FatalExit.
void CreateCartridgeFile();

// Appends length bytes and advances the running offset by length.
void WriteToCartridge(const void* buffer, size_t length);
// One little-endian value appended through WriteToCartridge.
void WriteByteToCartridge(uint8_t value);
void WriteWordToCartridge(uint16_t value);
void WriteLongToCartridge(uint32_t value);

// For the writer that appends to the stream itself (the bounding sections):
// the stream with every appended byte handed to it, positioned at its end.
// Once written, the byte count goes to AddToRunningOffset.
FILE* CartridgeStream();
// Advances the running offset by bytes written straight to CartridgeStream;
// the stream's position must then equal the new running offset.
void AddToRunningOffset(uint64_t bytes);

// Stores the running offset as the start of a section, before its first byte.
void RecordSectionStart(CartridgeSlot slot);
// Stores the running offset straight into a header field (the pictures
// field holds it less 271).
void RecordHeaderSectionStart(HeaderSectionField field);

// A patch pair for a 4-byte placeholder at a file position; returns its
// index for SetPatchValue.
size_t AddPatchPosition(uint32_t position);
// Appends a zero 4-byte placeholder and records its position.
size_t WritePatchPlaceholder();
// The value that the patch pass puts into placeholder index.
void SetPatchValue(size_t index, uint32_t value);

// Fills the fixed fields of the header image (length, marker, content mask,
// release, date, description, the constants, the code value) and writes the
// 271 bytes: appended while the file is being created, else in place at
// offset 0 without moving the running offset.
void WriteCartridgeHeader();

// Ends the appending pass after the last section. The file must then be
// exactly as long as the running offset.
void CloseCartridgeFile();

// The patch pass: section offsets, level extents and constants into the
// header image, header rewritten, every patch pair with a value applied in
// recorded order.
void WriteLeftOvers();

// The closing pass: length into the header, checksum zero, byte sum of the
// whole file (a wrapping 32-bit sum of the bytes as 0-255), sum into the
// header. Prints "WriteChecksum: len is <length>\n". Then the file is synced
// and takes its name, replacing an earlier cartridge in one step; a failure
// there prints "\nCan't close <name>\n" and ends the run.
void WriteChecksum();

// The header's content mask: for each letter, upper-cased, M 1, T 2, A 4,
// S 8, I 16, R 32, U 64 added.
uint8_t ContentMask(const std::string& letters);
// The header's date: bits 15-9 year - 1995 (modulo 128), bits 8-5 month,
// bits 4-0 day.
uint16_t CartridgeDate(const std::tm& utc);
