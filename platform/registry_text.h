// The text of one key file of the registry store: one value a line,
// "name=bytes", where every byte outside printable ASCII, "\" and "=" is
// written as \xHH so that a value of any bytes stays on one line.
//
// A rewrite changes only the lines of the values it sets or deletes; every
// other byte of the file is kept as it stands, whether this reader makes
// sense of it or not: a line without "=", an escape that is not "\x" and two
// hexadecimal digits (read as the bytes it is written with), a CR before the
// line end, a last line without one.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plat::reg {

class KeyText {
 public:
  KeyText() = default;
  explicit KeyText(const std::string& text);

  // The value's bytes (the first line of that name, ignoring ASCII case).
  std::optional<std::string> Get(const std::string& name) const;
  // Replaces the value of the first line of that name (its name keeps its
  // spelling and its line its end) or adds a line at the end.
  void Set(const std::string& name, const std::string& bytes);
  // Removes every line of that name; false when there was none.
  bool Erase(const std::string& name);
  // The whole text: the lines as read, the changed ones rewritten.
  std::string Text() const;

 private:
  struct Line {
    std::string raw;  // the line as it stands in the file, its end included
    bool isValue = false;
    std::string name, bytes;
  };
  std::vector<Line> lines_;
};

// A value or name as written in a key file, and back. Unescape reads
// "\x" and two hexadecimal digits as that byte and keeps every other byte,
// a "\" of any other escape included, as it is.
std::string Escape(const std::string& bytes);
std::string Unescape(const std::string& text);

}  // namespace plat::reg
