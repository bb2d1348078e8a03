// Text readers, writers and the line parser of the KR52 dictionaries. The
// dictionaries are UTF-16 little-endian (mark FF FE), UTF-16 big-endian (mark
// FE FF) or 8-bit text without a mark. Lines that begin with "*" are comments
// that the readers skip where said below.
#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "unicode_string.h"

// Encoding kinds.
enum : int { kEncoding8Bit = 0, kEncodingUtf16LE = 1, kEncodingUtf16BE = 2 };

// Reads the first two bytes: FF FE gives 1, FE FF gives 2, anything else 0;
// no file, or a read that fails, gives -1. The position is left after the
// two bytes.
int DetectBom(FILE* file);

// A reader reads until a read gives nothing more. That is the end of the
// file only when no read failed and the whole file was read (see
// map/core/read_check.h); otherwise the reader has failed, and reads no
// further.
class Reader {
 public:
  virtual ~Reader();
  virtual const char* GetName() const = 0;
  virtual bool Open(const std::string& path) = 0;
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // No file, or a read has met the end of the file or failed.
  bool Eof() const { return !file_ || ended_; }
  // A read failed, or the file ended before its size.
  bool Failed() const { return failed_; }
  // From now on a read that fails ends the run, naming the file (the way
  // of Map's dictionary loaders).
  void EndRunOnFailedRead() { fatal_ = true; }
  // One line as code points, its line feed kept before the terminator;
  // returns the first code point (0 for nothing read).
  virtual int ReadLine(UnicodeString& line, int maxChars) = 0;
  // One line as 8-bit text, its line feed kept; false when nothing was read.
  virtual bool ReadLine(std::string& line, int maxChars) = 0;

 protected:
  // Opens path in the mode, as a file not yet read.
  bool OpenFile(const std::string& path, const char* mode);
  // A read gave nothing more: the end, if it is the file's end.
  void ReachedEnd();
  FILE* file_ = nullptr;

 private:
  std::string path_;
  bool ended_ = false, failed_ = false, fatal_ = false;
};

class Utf16LEReader : public Reader {
 public:
  const char* GetName() const override { return "UTF-16 Litte Endian Reader"; }
  // Opens for binary reading and checks the mark; a wrong mark closes it.
  bool Open(const std::string& path) override;
  // Comment lines are skipped. A surrogate pair reads as one code point.
  int ReadLine(UnicodeString& line, int maxChars) override;
  // The low byte of each unit; comment lines are skipped.
  bool ReadLine(std::string& line, int maxChars) override;
  virtual bool CheckBom();

 protected:
  virtual bool BigEndian() const { return false; }
  // One 16-bit unit; false at the end of the file.
  bool Unit(uint16_t& unit);
  void PutBack(uint16_t unit) { pending_ = unit; }
  // One line of units, CR LF read as LF, at most maxChars units.
  bool Units(std::u16string& units, int maxChars);

 private:
  std::optional<uint16_t> pending_;
};

class Utf16BEReader : public Utf16LEReader {
 public:
  const char* GetName() const override { return "UTF-16 Big Endian Reader"; }
  // Comment lines are skipped, as in the little-endian reader.
  int ReadLine(UnicodeString& line, int maxChars) override;
  // The low byte of each unit; comment lines are not skipped.
  bool ReadLine(std::string& line, int maxChars) override;
  bool CheckBom() override;

 protected:
  bool BigEndian() const override { return true; }
};

class AsciiReader : public Reader {
 public:
  const char* GetName() const override { return "ASCII Reader"; }
  // Opens in text mode (CR LF reads as LF).
  bool Open(const std::string& path) override;
  // At most 5000 characters, through the string's own decoder.
  int ReadLine(UnicodeString& line, int maxChars) override;
  bool ReadLine(std::string& line, int maxChars) override;
};

// A new reader of an encoding kind with no file open; nullptr for another kind.
std::unique_ptr<Reader> CreateReader(int kind);

// A working file of the run written line by line, made anew whole: it is
// written beside its name (plat::FileBeside, not synced) and takes the name
// at Close, so an earlier file of that name stays until the new one is
// whole, and one that fails leaves nothing. A writer destroyed without
// Close leaves nothing either.
class Writer {
 public:
  Writer();
  virtual ~Writer();
  virtual const char* GetName() const = 0;
  virtual bool Open(const std::string& path) = 0;
  // Gives the file its name; false when a write, the close or the naming
  // failed (the file then has none, and an earlier one stays).
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  virtual void WriteLine(const UnicodeString& line) = 0;
  virtual void WriteLine(const std::string& text) = 0;

 protected:
  // Makes the file beside path, open for writing in file_; false when it
  // cannot be made (no such folder, a folder or a device of that name).
  bool Create(const std::string& path);
  FILE* file_ = nullptr;

 private:
  std::unique_ptr<plat::FileBeside> beside_;
};

class Utf16LEWriter : public Writer {
 public:
  const char* GetName() const override { return "Utf16LE Writer"; }
  // Creates the file and writes the mark FF FE.
  bool Open(const std::string& path) override;
  // Each code point up to the first 0 as one unit (two for a code point
  // above 0xFFFF); a line feed not preceded by a carriage return gets one.
  void WriteLine(const UnicodeString& line) override;
  // Each byte as the unit (byte, 0); a line feed gets a carriage return first.
  void WriteLine(const std::string& text) override;
};

// Splits dictionary lines into header values and fields. Fields are
// separated by "|", sub-lines by tabs; a header line is a keyword, ":" and a
// decimal count.
class FileParser {
 public:
  virtual ~FileParser() = default;
};

class AsciiFileParser : public FileParser {
 public:
  static constexpr size_t kLineBuffer = 5000;

  // The count after the keyword, or -1 when the line does not start with it.
  int GetNumOfAttributes(const UnicodeString& line);
  int GetNumOfAttributes(const std::string& line);
  int GetNumOfEntries(const UnicodeString& line);
  int GetNumOfEntries(const std::string& line);
  int GetNumOfObjects(const UnicodeString& line);
  int GetNumOfObjects(const std::string& line);

  // Field n (from 0) split at "|" and line feed; none when there is none.
  std::unique_ptr<UnicodeString> GetField(const UnicodeString& line, int n);
  std::optional<std::string> GetField(const std::string& line, int n);

  // Splits at "|" and line feed; returns piece 0, NextToken gives the rest.
  const UnicodeString* SplitFields(const UnicodeString& line);
  // Splits at tab and line feed; returns piece 0 (the next index stays).
  const UnicodeString* SplitTabs(const UnicodeString& line);
  // The piece at the next index, moving on; none at the end.
  const UnicodeString* NextToken();

  // 8-bit forms: the first field of the line, then each next field.
  std::optional<std::string> FirstField(const std::string& line);
  std::optional<std::string> NextField();
  // The first token split at tab, "|" and line feed.
  std::optional<std::string> FirstToken(const std::string& line);

  // Releases the current piece list.
  void ReleasePieces();

 private:
  int HeaderValue(const std::string& line, const char* keyword);
  int HeaderValue(const UnicodeString& line, const char* keyword);
  std::optional<std::string> NextText(const char* delimiters);
  void Copy(const std::string& line);

  std::string buffer_;  // the line buffer (at most kLineBuffer - 1 characters)
  size_t position_ = 0;
  PieceList pieces_;
  size_t next_ = 0;
};

void ReleasePieces(AsciiFileParser& parser);
