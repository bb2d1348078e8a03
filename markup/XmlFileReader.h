// Reading an XML file into the 16-bit text that CMarkup holds, in the
// encoding the file states: UTF-8, or ISO-8859-1 or windows-1252 where its
// declaration names one. A file in any other encoding is not read, so no
// text is ever taken in a wrong encoding. Line ends are read as XML reads
// them: CR LF and a lone CR are a line feed.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace markup {

// The bytes a file is read and decoded in at a time: small enough that a
// piece stays in the processor's cache while it is decoded, its line ends
// read and it is appended. Expat is handed the text in pieces of as many
// units.
constexpr size_t kPieceBytes = size_t{1} << 16;

// Elements nested deeper than this in an XML file (a GPX, route or KML
// file) are refused: far beyond any real file, and each open element costs
// a reader memory.
constexpr size_t kMaxElementDepth = 1000;

// How the bytes of an XML file become text.
enum class XmlEncoding {
  kUtf8,         // UTF-8: no declared encoding, a declared UTF-8 or US-ASCII, or a UTF-8 byte-order mark
  kLatin1,       // a declared ISO-8859-1 (or one of its other names): byte b is U+00bb
  kWindows1252,  // a declared windows-1252 (or cp1252): one character a byte, by that code page
  kOther,        // any other encoding (UTF-16 by its byte-order mark included): not read
};

// The XML declaration is looked for in this many bytes at the start of a
// file; one that does not end within them states no encoding that can be
// known, and the file counts as kOther.
constexpr size_t kDeclarationBytes = 1024;

// The encoding a declaration's encoding name names (letter case ignored):
// kOther for a name that is not read.
XmlEncoding EncodingNamed(std::string_view name);

// The encoding that the first bytes of an XML file (kDeclarationBytes of
// them, or the whole of a shorter file) state. A UTF-8 byte-order mark
// decides for UTF-8 whatever a declaration says; names are compared without
// letter case.
XmlEncoding DeclaredEncoding(std::string_view start);

// Where the XML declaration at the start of a text names its encoding:
// kNamed with the name's place (between its quotes) in *at and *length;
// kNone for a text without a declaration or a declaration without
// "encoding"; kMalformed for a declaration that does not end ("?>") or
// whose "encoding" is not followed by "=" and a quoted name.
enum class EncodingName { kNone, kNamed, kMalformed };
EncodingName FindEncodingName(std::string_view start, size_t* at, size_t* length);

// Reads an XML file piece by piece in its encoding, appending each piece
// decoded to a 16-bit text; a UTF-8 sequence cut by a piece's end waits for
// the next piece. CR LF and a lone CR are appended as one line feed (also
// when a piece ends between the two). The file's bytes and the whole 16-bit
// text never live side by side.
class XmlFileReader {
 public:
  // False when the path is not a file, cannot be opened, or states an
  // encoding that is not read (Encoding() then says kOther). Tests read in
  // smaller pieces to reach every boundary.
  bool Open(const std::string& path, size_t pieceBytes = kPieceBytes);
  XmlEncoding Encoding() const { return encoding_; }
  // The file's size in bytes (0 when unknown): the text never has more
  // code units than that.
  size_t SizeHint() const { return size_; }
  // Appends the next piece to `text`; false at the end of the file or on a
  // read error.
  bool ReadPiece(std::u16string* text);
  // True when reading failed.
  bool Failed() const;
  // True once a UTF-8 file has held a byte sequence that is not UTF-8
  // (a byte that leads nothing, an overlong form, a surrogate, a value
  // past U+10FFFF, a sequence cut by the end of the file): its text holds
  // U+FFFD in its place.
  bool Malformed() const { return malformed_; }
  // True once the text has held a character that XML does not allow in a
  // document (a control character other than tab, line feed and carriage
  // return, U+FFFE or U+FFFF): no well-formed document holds one.
  bool CharsOutsideXml() const { return outsideXml_; }

 private:
  // Turns the n units just decoded at units into the text's units, in
  // place: line ends as XML reads them, and the note of characters
  // outside XML. Returns how many units remain.
  size_t Normalize(char16_t* units, size_t n);

  plat::UniqueFile file_;
  size_t size_ = 0;
  XmlEncoding encoding_ = XmlEncoding::kUtf8;
  std::vector<char> piece_;
  std::vector<char16_t> units_;
  size_t pieceBytes_ = kPieceBytes;
  size_t carried_ = 0;
  bool end_ = false;
  bool malformed_ = false;
  bool outsideXml_ = false;
  bool afterCr_ = false;  // the last unit appended was a carriage return's line feed
};

}  // namespace markup
