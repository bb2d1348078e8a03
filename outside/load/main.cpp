// Load.exe stand-in: the preparation step Map runs before it reads its
// Huffman tables. It reads the dictionaries it is pointed at and leaves in
// the working folder "<base>.HFX", "<base>.16HFX" (linear trees),
// "<base>.HFT", "<base>.16HFT" (Huffman tables) and an empty "<base>.ROY".
// See docs/load-stand-in.md.
#include <cstdio>
#include <string>
#include <vector>

#include "huffman_tables.h"
#include "load_texts.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

bool Write(const std::string& name, const std::string& bytes) {
  if (plat::WriteFileBytes(name, bytes)) return true;
  std::fprintf(stderr, "Load.exe: can not write %s\n", name.c_str());
  return false;
}

std::vector<TreeCode> Table(const std::vector<std::u32string>& texts) {
  TextCounts counts;
  for (const auto& t : texts) counts.AddSentence(t);
  return BuildCodes(counts.Frequencies());
}

}  // namespace

int main(int argc, char** argv) {
  plat::WritesFailPastTheFileSizeLimit();
  LoadOptions options;
  if (!ParseLoadArguments(std::vector<std::string>(argv + 1, argv + argc), options)) {
    std::fprintf(stderr, "Load.exe: usage: Load.exe <base>.LST <blob> \"<dictionary folder>\" ...\n");
    return 1;
  }
  std::string base = options.listName;
  if (base.size() > 4 && plat::EqualNoCase(base.substr(base.size() - 4), ".LST")) base.resize(base.size() - 4);
  LoadTexts texts = CollectTexts(options);
  if (!texts.unreadable.empty()) {
    std::fprintf(stderr, "Load.exe: can not read %s: a read failed or ended before the end of the file\n",
                 texts.unreadable.c_str());
    return 1;
  }
  std::vector<TreeCode> eight = Table(texts.eightBit);
  std::vector<TreeCode> sixteen = Table(texts.sixteenBit);
  bool ok = Write(base + ".HFX", LinearTreeBytes(eight)) && Write(base + ".HFT", HuffmanTableBytes(eight)) &&
            Write(base + ".16HFX", LinearTreeBytes(sixteen)) && Write(base + ".16HFT", HuffmanTableBytes(sixteen)) &&
            Write(base + ".ROY", "");
  return ok ? 0 : 1;
}
