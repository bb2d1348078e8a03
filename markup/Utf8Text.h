// Reading UTF-8 input into the 16-bit text that CMarkup holds.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/files.h"

namespace markup {

// The bytes a UTF-8 file is read and decoded in at a time: small enough
// that a piece stays in the processor's cache while it is decoded and
// appended (and, for CMarkup::ReadUtf8Doc, parsed).
constexpr size_t kUtf8PieceBytes = size_t{1} << 16;

// Reads a UTF-8 file piece by piece, appending each piece decoded to a
// 16-bit text; a sequence cut by a piece's end waits for the next piece.
// The file's bytes and the whole 16-bit text never live side by side.
class Utf8FileReader {
 public:
  // False when the path is not a file or cannot be opened. Tests read in
  // smaller pieces to reach every boundary.
  bool Open(const std::string& path, size_t pieceBytes = kUtf8PieceBytes);
  // The file's size in bytes (0 when unknown): the text never has more
  // code units than that.
  size_t SizeHint() const { return size_; }
  // Appends the next piece to `text`; false at the end of the file or on a
  // read error.
  bool ReadPiece(std::u16string* text);
  // True when reading failed.
  bool Failed() const;

 private:
  plat::UniqueFile file_;
  size_t size_ = 0;
  std::vector<char> piece_;
  std::vector<char16_t> units_;
  size_t pieceBytes_ = kUtf8PieceBytes;
  size_t carried_ = 0;
  bool end_ = false;
};

}  // namespace markup
