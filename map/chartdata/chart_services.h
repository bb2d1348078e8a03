// Services under the chart model and its catalogues: allocation that ends the
// run on exhaustion, the library's fatal-error and warning routines with an
// installable message hook, the Mercator conversion of the whole cartridge
// assembly, and a few text-file helpers.
#pragma once
#include <cstdint>
#include <cstdio>

// A new block of n bytes, every byte 0xFF; n = 0 gives nullptr. Exhaustion
// ends the run with "Out of memory\n". Release with FreeBlock.
void* AllocOrDie(uint32_t n);
// The block resized; n = 0 gives nullptr and leaves the block as it was.
// Exhaustion ends the run with "Out of memory.\n".
void* ReallocOrDie(void* block, uint32_t n);
// Releases a block of AllocOrDie or ReallocOrDie; returns 0.
int FreeBlock(void* block);

// Receives the whole text of an error ("ERROR: ...") or a warning
// ("WARNING: ..."). Without a hook, errors are printed to standard output
// followed by the bell character and warnings are printed unchanged.
using ChartMessageHook = void (*)(const char* text);
void SetMessageHook(ChartMessageHook hook);

// Formats the message (printf rules, cut to the 1000-byte error buffer),
// passes it on or prints it, and ends the process with exit code 1.
[[noreturn]] void ChartError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into the 2000-byte warning buffer and passes it on or prints it.
void ChartWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The work buffer kept for the library (Map hands it 30000 bytes).
void SetStringBuffer(char* buffer, uint16_t size);
char* StringBuffer();
uint16_t StringBufferSize();

// Degrees to Mercator metres on a sphere of radius 6378388 m, northing first
// on both sides, and back.
void LatLonToMercator(double lat, double lon, double& y, double& x);
void MercatorToLatLon(double y, double x, double& lat, double& lon);
double AddDoubles(double a, double b);

// One line of at most size - 1 characters into buffer. A line feed at its end
// is removed; a longer line's rest, up to and including its line feed, is
// read and dropped. Returns buffer, or nullptr at end of file.
char* ReadLineDropEnd(char* buffer, int size, FILE* stream);
// Removes trailing blanks in place.
void TrimTrailingSpaces(char* text);
bool IsLeapYear(int16_t year);
// Positions a stream: origin 0 from the start, 1 from the current position.
int SeekFile(FILE* stream, long offset, int origin);
