// Multi-language dictionary text as strings of 32-bit code points. A string
// carries the encoder that turns its code points into bytes and the decoder
// that turns bytes into code points, so one class serves 8-bit text (one byte
// per code point) and UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Encoder {
 public:
  virtual ~Encoder() = default;
  // Appends the bytes of one code point; returns the new size of out, or -1
  // (nothing written) for a value the encoder cannot write.
  virtual long Encode(int32_t codePoint, std::string& out) const = 0;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Reads one code point from bytes[position..n); returns the position after
  // it, or -1 when the bytes there are not a sequence it reads. Never reads
  // at or beyond n.
  virtual long Decode(const uint8_t* bytes, size_t n, size_t position, uint32_t& codePoint) const = 0;
};

// The low byte of a code point / one byte as one code point.
class AsciiEncoder : public Encoder {
 public:
  long Encode(int32_t codePoint, std::string& out) const override;
};
class AsciiDecoder : public Decoder {
 public:
  long Decode(const uint8_t* bytes, size_t n, size_t position, uint32_t& codePoint) const override;
};

// The six-byte UTF-8 scheme (values up to 0x7FFFFFFF).
class Utf8Encoder : public Encoder {
 public:
  long Encode(int32_t codePoint, std::string& out) const override;
};
class Utf8Decoder : public Decoder {
 public:
  long Decode(const uint8_t* bytes, size_t n, size_t position, uint32_t& codePoint) const override;
};

// Shared, stateless codec instances.
const Encoder& DefaultEncoder();  // AsciiEncoder
const Decoder& DefaultDecoder();  // AsciiDecoder
const Encoder& Utf8EncoderInstance();
const Decoder& Utf8DecoderInstance();

class UnicodeString;
// The result of Split: at most kMaxPieces pieces.
using PieceList = std::vector<std::unique_ptr<UnicodeString>>;
inline constexpr size_t kMaxPieces = 999;
// One conversion from bytes holds at most this many code points.
inline constexpr size_t kMaxConversion = 51200;

class UnicodeString {
 public:
  // Missing codecs are the 8-bit ones.
  UnicodeString(const Decoder* decoder, const Encoder* encoder);
  UnicodeString();
  explicit UnicodeString(const std::string& text);
  UnicodeString(const std::string& text, const Decoder* decoder, const Encoder* encoder);
  // Decodes n bytes with the given decoder (the string keeps the 8-bit codecs).
  UnicodeString(const uint8_t* bytes, const Decoder* decoder, size_t n);
  // n code points; a 0 is added when the last one is not 0 (also for n = 0).
  UnicodeString(const uint32_t* codePoints, size_t n);

  std::unique_ptr<UnicodeString> Clone() const;
  // Elements from up to but excluding to; none when to - from < 1.
  std::unique_ptr<UnicodeString> Substring(size_t from, size_t to) const;

  bool HasArray() const { return hasArray_; }
  // Elements in use, the terminator included.
  size_t Count() const { return elements_.size(); }
  // Count less the terminator (Count when the last element is not 0).
  size_t Length() const;
  uint32_t At(size_t i) const { return elements_.at(i); }
  void SetAt(size_t i, uint32_t codePoint) { elements_.at(i) = codePoint; }
  const std::vector<uint32_t>& Elements() const { return elements_; }
  const Encoder* GetEncoder() const { return encoder_; }
  const Decoder* GetDecoder() const { return decoder_; }

  // Replaces the terminator by the code point and terminates again, or adds
  // the code point at the end when the string is not terminated.
  void Append(uint32_t codePoint);
  // The text's bytes and its NUL through the string's own decoder.
  void AssignText(const std::string& text);
  // Decodes n bytes; a 0 is added when the last decoded value is not 0. A
  // conversion of more than kMaxConversion code points ends the run.
  void DecodeBytes(const Decoder& decoder, const uint8_t* bytes, size_t n);
  // Every element, the terminator included, through the string's encoder.
  // A string without array gives no bytes.
  std::string ToBytes() const;
  // -1, 0 or 1: arrayless first, then unsigned code points up to the shorter
  // count, then the shorter first.
  int Compare(const UnicodeString& other) const;

  // Separator sets are 8-bit texts decoded with the string's decoder (at
  // most 12 separators, 10 for SeparatorsAfterWords; more ends the run).
  long FindFirstOf(size_t start, const std::string& set) const;
  long FindFirstNotOf(size_t start, const std::string& set) const;
  // The pieces between separators; the last runs to the end of the array,
  // terminator included. Empty when the string is empty or only separators.
  PieceList Split(const std::string& set) const;
  // One byte per word: the first separator after it (0 when the last word
  // runs to the end); none when there is no word.
  std::optional<std::string> SeparatorsAfterWords(const std::string& set) const;
  // Drops one trailing separator marked in the separator table.
  bool DropTrailingSeparator();

 private:
  std::vector<uint32_t> DecodeSet(const std::string& set, size_t limit) const;
  // Words: [start, end) of each piece; the last one ends at Count().
  struct Word {
    size_t start, end;
    uint32_t separator;  // the separator after the word, 0 when none
  };
  std::vector<Word> Words(const std::vector<uint32_t>& seps) const;

  std::vector<uint32_t> elements_;
  bool hasArray_ = false;
  const Encoder* encoder_;
  const Decoder* decoder_;
};

// The piece i of a list, or nullptr.
const UnicodeString* PieceAt(const PieceList& pieces, size_t i);

// Separator flag table of the dictionary helpers: one flag per character
// code 1-255, consulted by DropTrailingSeparator.
const std::vector<uint8_t>& GetSeparatorTable();
void ClearSeparators();
// Sets the flag of each character of the text; returns the text's length.
size_t AddSeparators(const std::string& text);

// In Latin-1 mode every code point below 256 through UpperChar; in the
// code-page mode the string is left unchanged.
void UpperCaseCodes(UnicodeString& s);

// Tagged code-point entries: "[f][ll]" then groups of four upper-case hex
// digits. Returns the position after the entry, or -1.
long ParseCodeEntry(const std::string& text, size_t position, bool& flag, std::string& language,
                    std::string& utf8, bool& ascii);
// The hex groups from position to the end or the next "[".
long ParseHexCodes(const std::string& text, size_t position, std::string& utf8, bool& ascii);
// Four hex digits (0-9, A-F), or -1.
long HexValue4(const char* text);
