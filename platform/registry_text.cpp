/*
 * Splits a key file's text into lines, each keeping its raw bytes and, when it holds "=", the
 * unescaped name and bytes on either side of the first "=". Get, Set and Erase work on those
 * lines, and Text joins the raw strings back, so lines that were not set or erased come back byte
 * for byte.
 */
#include "platform/registry_text.h"

#include "platform/codepage.h"
#include "platform/paths.h"

namespace plat::reg {
namespace {

// The line's text without its end: the LF, and a CR right before it (or
// before the end of the file).
std::string Content(const std::string& raw) {
  size_t n = raw.size();
  // A CR with no LF after it is dropped too, which covers a last line ending "\r".
  if (n > 0 && raw[n - 1] == '\n') --n;
  if (n > 0 && raw[n - 1] == '\r') --n;
  return raw.substr(0, n);
}

// The line's end: what Content leaves out.
std::string Ending(const std::string& raw) { return raw.substr(Content(raw).size()); }

}  // namespace

std::string Escape(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // "=" is escaped as well (as \x3D), so the first "=" of a written line always ends its name.
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '=') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The i + 3 < size test makes sure both digits are there; a cut-off "\x4" at the end is kept
    // as its own bytes.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      int high = plat::HexDigit(text[i + 2]), low = plat::HexDigit(text[i + 3]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

KeyText::KeyText(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Each line keeps its LF, so no raw line is ever empty.
    end = end == std::string::npos ? text.size() : end + 1;
    Line line;
    line.raw = text.substr(start, end - start);
    std::string content = Content(line.raw);
    size_t eq = content.find('=');
    if (eq != std::string::npos) {
      line.isValue = true;
      line.name = Unescape(content.substr(0, eq));
      line.bytes = Unescape(content.substr(eq + 1));
    }
    lines_.push_back(std::move(line));
    start = end;
  }
}

std::optional<std::string> KeyText::Get(const std::string& name) const {
  for (const Line& line : lines_)
    if (line.isValue && EqualNoCase(line.name, name)) return line.bytes;
  return std::nullopt;
}

void KeyText::Set(const std::string& name, const std::string& bytes) {
  for (Line& line : lines_) {
    if (!line.isValue || !EqualNoCase(line.name, name)) continue;
    line.bytes = bytes;
    // The name keeps its stored spelling and the line keeps its old end, so a CRLF line stays
    // CRLF.
    line.raw = Escape(line.name) + "=" + Escape(bytes) + Ending(line.raw);
    return;
  }
  // A last line without its LF gets one before the new line.
  if (!lines_.empty() && lines_.back().raw.back() != '\n') lines_.back().raw += '\n';
  Line line;
  line.isValue = true;
  line.name = name;
  line.bytes = bytes;
  line.raw = Escape(name) + "=" + Escape(bytes) + "\n";
  lines_.push_back(std::move(line));
}

bool KeyText::Erase(const std::string& name) {
  bool erased = false;
  // i moves on only when nothing was erased, so duplicates that follow each other are all removed.
  for (size_t i = 0; i < lines_.size();) {
    if (lines_[i].isValue && EqualNoCase(lines_[i].name, name)) {
      lines_.erase(lines_.begin() + static_cast<long>(i));
      erased = true;
    } else {
      ++i;
    }
  }
  return erased;
}

std::string KeyText::Text() const {
  std::string out;
  for (const Line& line : lines_) out += line.raw;
  return out;
}

}  // namespace plat::reg
