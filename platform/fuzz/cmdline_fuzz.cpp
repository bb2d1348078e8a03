// Fuzz target: splits arbitrary bytes as a Windows command line, then
// writes the arguments back with both quoting routines and splits that
// again: the same arguments must come back. Arbitrary arguments (the input
// cut at its zero bytes) must survive the same way, also as the words of a
// command line for the command interpreter, where none of them may turn into
// a redirection. Built with clang and libFuzzer (see ../CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "cmdline_fuzz: %s\ninput: [%s]\n", what, text.c_str());
  std::abort();
}

void CheckRoundTrip(const std::vector<std::string>& args, const std::string& input) {
  std::string quoted, plain;
  for (const std::string& a : args) {
    quoted += (quoted.empty() ? "" : " ") + plat::QuoteArgument(a);
    plain += (plain.empty() ? "" : "\t ") + plat::ArgumentText(a);
  }
  if (plat::SplitCommandLine(quoted) != args) Fail("quoted arguments did not split back", input);
  if (plat::SplitCommandLine(plain) != args) Fail("arguments written as needed did not split back", input);
  // The same texts after a program name, for the command interpreter.
  std::vector<std::string> words{"prog"};
  words.insert(words.end(), args.begin(), args.end());
  for (const std::string* line : {&quoted, &plain}) {
    plat::ShellCommand command = plat::ParseShellCommand("prog " + *line);
    if (command.words != words) Fail("quoted arguments did not come back as the command's words", input);
    if (!command.redirect.input.empty() || !command.redirect.output.empty() || !command.redirect.error.empty())
      Fail("a quoted argument became a redirection", input);
  }
  // One argument alone, with blanks around it.
  for (const std::string& a : args) {
    std::vector<std::string> one = plat::SplitCommandLine("  " + plat::QuoteArgument(a) + "\t");
    if (one.size() != 1 || one[0] != a) Fail("one quoted argument did not split back", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = plat::SplitCommandLine(text);
  for (const std::string& a : args)
    if (a.size() > text.size()) Fail("an argument longer than the command line", text);
  CheckRoundTrip(args, text);

  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t zero = text.find('\0', start);
    pieces.push_back(text.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
    if (zero == std::string::npos) break;
    start = zero + 1;
  }
  CheckRoundTrip(pieces, text);
  return 0;
}
