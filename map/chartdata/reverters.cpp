#include "reverters.h"

#include <cstdio>

#include "map/core/read_check.h"
#include "platform/exit.h"
#include "platform/files.h"

namespace {

[[noreturn]] void Fail(const std::string& text, const std::string& file) {
  std::fprintf(stderr, "%s%s\"\n", text.c_str(), file.c_str());
  plat::Exit(-1);
}

// One line without its line feed; false at the end of the file. A read that
// fails or ends before the end of the file ends the process as the
// reverter's other failures do.
bool ReadLine(FILE* f, std::string& line, const std::string& name) {
  line.clear();
  int ch;
  while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
  if (ch == EOF && !ReadReachedFileEnd(f)) Fail("Can't read input file \"", name);
  return ch != EOF || !line.empty();
}

void WriteLines(const std::string& output, const std::string& header, const std::vector<std::string>& lines) {
  // A working file of the run, made anew whole in text mode: a write that
  // fails (a full disk) leaves no short file behind.
  plat::BesideOptions options;
  options.durability = plat::Durability::kUnsynced;
  plat::FileBeside out(output, options);
  if (!out.file()) Fail("Can't open output file \"", output);
  // Each line's bytes as read, a NUL among them included.
  std::string text = header + "\n";
  for (const std::string& line : lines) text.append(line).append("\n");
  const std::string bytes = plat::TextModeBytes(text);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out.file()) == bytes.size();
  if (!out.Commit() || !ok) Fail("Can't write output file \"", output);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

void DicReverter::ReverseOrderDictionary(const std::string& input, const std::string& output,
                                         const std::string& section) {
  FILE* in = plat::Fopen(input, "r");
  if (!in) Fail("The dictionary reverter can't open input file \"", input);
  std::string line;
  bool found = false;
  while (ReadLine(in, line, input)) {
    if (Contains(line, section)) {
      found = true;
      break;
    }
  }
  if (!found) {
    std::fclose(in);
    Fail("The dictionary reverter can't find the " + section + " section in the input file \"", input);
  }
  std::vector<std::string> kept;
  if (!Contains(line, ">>>EOD<<<")) {
    bool ended = false;
    while (ReadLine(in, line, input)) {
      if (Contains(line, ">>>EOD<<<")) {
        ended = true;
        break;
      }
      kept.push_back(line);
    }
    if (!ended) {
      std::fclose(in);
      Fail("The dictionary reverter found and unexpected eof file readint the " + section +
               " section in the input file \"",
           input);
    }
  }
  std::fclose(in);
  WriteLines(output, "NumOfEntries:" + std::to_string(kept.size()), kept);
}

void DicReverter::ReverseDisplayDictionary(const std::string& input, const std::string& output,
                                           const std::string& production) {
  FILE* in = plat::Fopen(input, "r");
  if (!in) Fail("Can't open input file \"", input);
  // Empty lines and comment lines are skipped everywhere: neither is a
  // header nor ends a class's body.
  auto next = [&](std::string& line) {
    while (ReadLine(in, line, input))
      if (!line.empty() && line[0] != ';') return true;
    return false;
  };
  std::vector<disp_desc> kept;
  std::string header;
  bool more = next(header);
  while (more) {
    std::vector<std::string> body;
    std::string line;
    while ((more = next(line)) && line.find('\t') != std::string::npos) body.push_back(line);
    size_t bar = header.find('|');
    if (bar == std::string::npos) {
      std::fclose(in);
      Fail("The dictionary reverter can't find the division pipe of the dics specifier in the input file \"",
           input);
    }
    std::string specifier = header.substr(bar + 1);
    if (Contains(specifier, production)) kept.emplace_back(specifier, header.substr(0, bar), std::move(body));
    header = line;
  }
  std::fclose(in);
  std::vector<std::string> lines;
  for (const disp_desc& d : kept) {
    lines.push_back(d.GetName());
    for (const std::string& b : d.GetBody()) lines.push_back(b);
  }
  WriteLines(output, "NumberOfClasses:" + std::to_string(kept.size()), lines);
}
