// Every read of Map, and of the preparation step that reads through Map's
// readers, is checked where it stops. A read that gives nothing more is the
// end of the file only when no read failed and the stream stands where the
// file's size says the file ends: a read error (EIO) or a file that ends
// early (cut while it was read) would otherwise pass for the end of a
// shorter file, and what is built from it (a dictionary, a Huffman table, a
// level's outline, the cartridge) for a whole one.
#pragma once
#include <cstdio>
#include <string>

// Whether a stream whose last read gave nothing more stands at the end of
// its file: no read failed, and its position is the file's size. The size is
// told by seeking to the end, so a text-mode stream is measured too. The
// position is kept, the end-of-file mark is not. False when either cannot be
// told.
bool ReadReachedFileEnd(FILE* f);

// Prints "ERROR: can not read <name>: ..." and ends the run through
// FatalExit.
[[noreturn]] void ReadFailed(const std::string& name);

// ReadFailed unless ReadReachedFileEnd.
void RequireFileEnd(FILE* f, const std::string& name);

// The bytes of a whole file, read in binary mode; false when it does not
// open. A read that fails or ends early ends the run naming the file.
bool ReadWholeFile(const std::string& path, std::string& bytes);
