// xmllint (libxml2's, an XML reader of its own) as a judge of what the
// tests' files read as.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tests/test_util.h"

namespace testutil {

// What xmllint gives for an XPath string expression over a file; nullopt
// when it cannot be run or refuses the file.
inline std::optional<std::string> XmllintString(const std::string& path, const std::string& xpath) {
  const std::string out = path + ".xpath";
  const plat::ProcessResult r =
      plat::RunAndWait("xmllint", std::vector<std::string>{"--xpath", "string(" + xpath + ")", path}, {"", out});
  std::string text = ReadAll(out);
  if (!r.started || r.exitCode != 0 || text.empty() || text.back() != '\n') return std::nullopt;
  text.pop_back();
  return text;
}

}  // namespace testutil
