/*
 * Implements the services declared in chart_services.h. Allocation fills new blocks with 0xFF and
 * ends the run through ChartError when memory runs out. Errors and warnings are formatted after a
 * fixed prefix in static buffers, then passed whole to the installed hook or printed to standard
 * output. The file also holds the spherical Mercator pair and a few line and stream helpers. The
 * hook, both message buffers and the work buffer are file-level state shared by every caller, so
 * each new message overwrites the previous one in its buffer.
 */
#include "chart_services.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"

namespace {

constexpr double kEarthRadius = 6378388.0;
constexpr double kDegreesPerRadian = 57.295779;  // as the charts were made with
constexpr double kHalfPi = 1.5707963267948966;

ChartMessageHook g_hook = nullptr;
char g_errorText[1000] = "ERROR: ";
char g_warningText[2000] = "WARNING: ";
// Formatting writes just past these counts, so the prefix text stays at the head of each message;
// each count must equal the length of its buffer's initial text.
constexpr size_t kErrorPrefix = 7;    // "ERROR: "
constexpr size_t kWarningPrefix = 9;  // "WARNING: "

char* g_workBuffer = nullptr;
uint16_t g_workSize = 0;

}  // namespace

void* AllocOrDie(uint32_t n) {
  if (n == 0) return nullptr;
  void* block = std::malloc(n);
  if (!block) ChartError("Out of memory\n");
  std::memset(block, 0xFF, n);
  return block;
}

void* ReallocOrDie(void* block, uint32_t n) {
  if (n == 0) return nullptr;
  void* grown = std::realloc(block, n);
  if (!grown) ChartError("Out of memory.\n");
  return grown;
}

int FreeBlock(void* block) {
  std::free(block);
  return 0;
}

void SetMessageHook(ChartMessageHook hook) { g_hook = hook; }

void ChartError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // vsnprintf cuts a long message (paths, catalogue lines) at the buffer.
  std::vsnprintf(g_errorText + kErrorPrefix, sizeof g_errorText - kErrorPrefix, format, ap);
  va_end(ap);
  if (g_hook) {
    g_hook(g_errorText);
  } else {
    std::fputs(g_errorText, stdout);
    std::fputc(7, stdout);
  }
  plat::Exit(1);
}

void ChartWarning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(g_warningText + kWarningPrefix, sizeof g_warningText - kWarningPrefix, format, ap);
  va_end(ap);
  if (g_hook)
    g_hook(g_warningText);
  else
    std::fputs(g_warningText, stdout);
}

void SetStringBuffer(char* buffer, uint16_t size) {
  g_workBuffer = buffer;
  g_workSize = size;
}
char* StringBuffer() { return g_workBuffer; }
uint16_t StringBufferSize() { return g_workSize; }

void LatLonToMercator(double lat, double lon, double& y, double& x) {
  // Worked example: at latitude 0 the tangent is tan(pi/4) = 1 and its log is 0, so y = 0;
  // longitude 1 gives x = 6378388 / 57.295779, about 111324 m.
  y = kEarthRadius * std::log(std::tan((lat / kDegreesPerRadian + kHalfPi) * 0.5));
  x = lon * kEarthRadius / kDegreesPerRadian;
}

void MercatorToLatLon(double y, double x, double& lat, double& lon) {
  lat = (2 * std::atan(std::exp(y / kEarthRadius)) - kHalfPi) * kDegreesPerRadian;
  lon = x * kDegreesPerRadian / kEarthRadius;
}

double AddDoubles(double a, double b) { return a + b; }

char* ReadLineDropEnd(char* buffer, int size, FILE* stream) {
  if (!std::fgets(buffer, size, stream)) return nullptr;
  size_t len = std::strlen(buffer);
  if (len > 0 && buffer[len - 1] == '\n') {
    buffer[len - 1] = '\0';
    return buffer;
  }
  // Reached when the line did not fit, or the file ended without a line feed; the rest up to the
  // next line feed is consumed, so the next call starts on a fresh line.
  int c;
  while ((c = std::fgetc(stream)) != EOF && c != '\n') {
  }
  return buffer;
}

void TrimTrailingSpaces(char* text) {
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
}

bool IsLeapYear(int16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int SeekFile(FILE* stream, long offset, int origin) {
  // Origin 2 maps to SEEK_END, and any value other than 1 or 2 maps to SEEK_SET.
  return std::fseek(stream, offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
}
