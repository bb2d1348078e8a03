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

class DicReverter {
 public:
  virtual ~DicReverter() = default;
  // Keeps the lines after the first line that contains the section name, up
  // to the first line that contains ">>>EOD<<<", under "NumOfEntries:<n>".
  void ReverseOrderDictionary(const std::string& input, const std::string& output, const std::string& section);
  // Keeps the display classes whose header's specifier names the production
  // type, under "NumberOfClasses:<n>": per class its name line and body.
  void ReverseDisplayDictionary(const std::string& input, const std::string& output,
                                const std::string& production);
};
