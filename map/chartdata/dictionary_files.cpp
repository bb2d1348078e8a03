/*
 * Opens dictionary text files with the reader that matches each file's encoding, and formats
 * printf-style messages into strings.
 */
#include "dictionary_files.h"

#include <cstdarg>
#include <cstdio>

#include "map/core/fatal.h"
#include "platform/files.h"

int FileEncoding(const std::string& path) {
  FILE* f = plat::Fopen(path, "rb");
  if (!f) return -1;
  int kind = DetectBom(f);
  std::fclose(f);
  return kind;
}

DictionaryFile OpenDictionaryFile(const std::string& path, const std::string& failMessage) {
  DictionaryFile file;
  // A file that does not open gives -1 here; when no reader is created for the kind, the run ends
  // with failMessage.
  file.reader = CreateReader(FileEncoding(path));
  if (!file.reader) FatalError(failMessage);
  file.reader->EndRunOnFailedRead();
  std::printf("%s\n", file.reader->GetName());
  if (!file.reader->Open(path) || !file.reader->IsOpen()) FatalError(failMessage);
  return file;
}

std::string FormatText(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  // A copy of the argument list measures the length, because the first vsnprintf consumes its list
  // and ap is still needed for the real write.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size passed is one more than the string so the terminating zero lands on the string's own
  // terminator slot.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, ap);
  va_end(ap);
  return out;
}
