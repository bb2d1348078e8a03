#include "Utf8Text.h"

#include "platform/codepage.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace markup {

bool Utf8FileReader::Open(const std::string& path, size_t pieceBytes) {
  // Only a file has a size to read up to (a folder opens, but its "size"
  // means nothing).
  file_.reset();
  if (!plat::FileExists(path)) return false;
  file_ = plat::OpenFile(path, "rb");
  if (!file_) return false;
  size_ = 0;
  if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file_.get());
    if (size > 0) size_ = static_cast<size_t>(size);
    std::fseek(file_.get(), 0, SEEK_SET);
  }
  // A piece holds at least a whole sequence.
  pieceBytes_ = pieceBytes < 4 ? 4 : pieceBytes;
  piece_.resize(pieceBytes_);
  units_.resize(pieceBytes_);
  carried_ = 0;
  end_ = false;
  return true;
}

bool Utf8FileReader::ReadPiece(std::u16string* text) {
  while (!end_) {
    size_t got = std::fread(piece_.data() + carried_, 1, pieceBytes_ - carried_, file_.get());
    size_t have = carried_ + got;
    // At the end of the file nothing is kept back: a cut sequence there is
    // decoded as it is.
    if (got == 0) end_ = true;
    if (have == 0) break;
    // A sequence that the next piece completes waits for it: keep the bytes
    // from the last lead byte that still needs more.
    size_t cut = have;
    if (got > 0) {
      for (size_t back = 1; back <= 3 && back <= have; ++back) {
        int length = plat::Utf8SequenceLength(static_cast<unsigned char>(piece_[have - back]));
        if (length > 1) {
          if (static_cast<size_t>(length) > back) cut = have - back;
          break;
        }
        if (length == 1) break;
      }
    }
    text->append(units_.data(), plat::DecodeUtf8(piece_.data(), cut, units_.data()));
    carried_ = have - cut;
    std::memmove(piece_.data(), piece_.data() + cut, carried_);
    if (cut > 0 || end_) return true;
  }
  return false;
}

bool Utf8FileReader::Failed() const { return !file_ || std::ferror(file_.get()); }

}  // namespace markup
