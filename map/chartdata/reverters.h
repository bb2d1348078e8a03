// Dictionary reverters: before the order and display dictionaries are
// parsed, the part that belongs to the run's production type is copied out
// into a flat working file with a count header ("8.tmp", "G.tmp").
//
// Both read their input line by line in text mode and write text lines. Every
// failure prints its text, the file name in double quotes and a line end to
// standard error and ends the process with exit code -1.
#pragma once
#include <string>
#include <vector>

// One display class while converting: the header's specifier, the class
// name and the body lines.
class disp_desc {
 public:
  disp_desc(std::string specifier, std::string name, std::vector<std::string> body)
      : specifier_(std::move(specifier)), name_(std::move(name)), body_(std::move(body)) {}
  virtual ~disp_desc() = default;
  std::string GetName() const { return name_; }
  std::vector<std::string> GetBody() const { return body_; }

 private:
  std::string specifier_;
  std::string name_;
  std::vector<std::string> body_;
};

// The three kinds of KR52 dictionary the production filter copies: their
// count headers are "NumOfEntries", "NumOfObjects" and "NumOfAttributes".
enum class ProductFilter { Entries, Objects, Attributes };

// How the production filter takes one source line (code points, without
// the terminator).
struct ProductLine {
  bool entry = false;          // a "|" follows the specifier field
  bool kept = false;           // an entry whose specifier contains the keyword
  std::vector<uint32_t> text;  // a kept entry as written, without its specifier
};
// The specifier is field 0, or field 2 for object and attribute files whose
// name ends in "dic" or "Dic".
int ProductSpecifierField(const std::string& source, ProductFilter kind);
ProductLine FilterProductLine(const std::vector<uint32_t>& line, int specifierField, const std::string& keyword);
// The line that ends an attribute entry: "\t>>>END<<<" with or without its
// line feed.
bool IsAttributeEndLine(const std::vector<uint32_t>& line);

class DicReverter {
 public:
  virtual ~DicReverter() = default;
  // Copies the entries of a KR52 dictionary whose specifier field contains
  // keyword into temporary, a UTF-16LE file (mark FF FE, CR LF line ends):
  // the count header, then each kept line without its specifier. The
  // specifier is field 0, or field 2 for object and attribute files whose
  // name ends in "dic" or "Dic" (fields 0 and 1 are then kept). An attribute
  // entry is its header line and the lines after it through "\t>>>END<<<";
  // those lines go out unchanged with a kept header. A line without a "|"
  // after its specifier is no entry. A source that does not open ends the
  // run through FatalError with failMessage; so does a kept entry that would
  // start with "*" once its specifier is cut (the readers would skip it as a
  // comment), and a working copy that cannot be written in full.
  void FilterDictionaryByProduct(const std::string& source, const std::string& temporary,
                                 const std::string& keyword, ProductFilter kind, const std::string& failMessage);
  // Keeps the lines after the first line that contains the section name, up
  // to the first line that contains ">>>EOD<<<", under "NumOfEntries:<n>".
  void ReverseOrderDictionary(const std::string& input, const std::string& output, const std::string& section);
  // Keeps the display classes whose header's specifier names the production
  // type, under "NumberOfClasses:<n>": per class its name line and body.
  void ReverseDisplayDictionary(const std::string& input, const std::string& output,
                                const std::string& production);
};
