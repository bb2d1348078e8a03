// Fuzz target: the KR52 dictionaries of a run, cut from the input at the
// byte 0x1E into the language list, the library strings, the hint lists,
// the attribute and object dictionaries (ROM and LOCAL), the order and
// display dictionaries with their font list, and the speed table, then
// loaded in the driver's order (production filter and reverters included).
// Tables that load are consistent: every record has its texts, every list
// its count, the order table is sorted.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_services.h"
#include "map/chartdata/class_codes.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/dictionary_checks.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/fuzz/fuzz_support.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/reverters.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/upper.h"
#include "platform/files.h"

namespace {

using fuzzsupport::Fail;

const char* const kFiles[] = {"dat1/Languages.Dic",         "dat1/ENG/KR52Strings.ENG.dic", "dat1/ENG/kr52hins.ENG.dic",
                              "dat1/kr52hins.ROM",          "dat1/kr52attr.rom",            "dat1/ENG/kr52attr.ENG.dic",
                              "dat1/kr52obj.rom",           "RealKR52Obj.ENG.dic",          "dat1/kr52ordr.dic",
                              "dat1/kr52disp.dic",          "dat1/FONT_CODES.txt",          "Kph.txt"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// The source catalogues the loaders look acronyms up in.
const char* kAttributes =
    "NAMTXT|78|aSTRING|0\nPICREP|87|aSTRING|0\nDRVAL1|88|aLONG|0|100\nMMEDIA|90|aSTRING|0\n"
    "VALSOU|91|aLONG|0|100\nRSTQLT|92|aBYTE|1|3\nCSCALE|151|aLONG|1|99999999\nSPDLIM|400|aBYTE|1|250\n"
    "___kph|450|aBYTE|1|250\n";
const char* kObjects =
    "DEPARE|42|A|1|Depth area|VALSOU\nFRMARE|81|A|0|Cell frame area\nCELLFR|217|A|0|Cell coverage frame|CSCALE\n"
    "TIDHGH|242|P|1|Tide height\nTIDSTR|297|P|1|Tide stream\nMCOBJ1|310|P|1|Multi\nTIBHGH|421|P|1|Tide height b\n"
    "TIBSTR|422|P|1|Tide stream b\nPICPNT|423|P|10|Raster tile picture|PICREP|NAMTXT\n";

void CheckTables() {
  const DataDictionaryTables& d = DataDictionary();
  if (d.attributes.size() != static_cast<size_t>(d.romAttributes) + d.localAttributes ||
      d.attributeTexts.size() != d.attributes.size())
    Fail("attribute counts and tables differ");
  for (size_t i = 0; i < d.attributes.size(); ++i) {
    const AttributeText& t = d.attributeTexts[i];
    if (t.values.size() != t.valueCount || d.attributes[i].valueCount != t.valueCount)
      Fail("a value count differs from its values");
    if (t.code != d.attributes[i].code) Fail("an attribute's texts belong to another code");
  }
  if (d.objects.size() != static_cast<size_t>(d.romObjects) + d.localObjects || d.objectTexts.size() != d.objects.size())
    Fail("object counts and tables differ");
  for (size_t i = 0; i < d.objects.size(); ++i) {
    const ObjectText& t = d.objectTexts[i];
    if (t.attributes.size() != t.attributeCount || d.objects[i].attributeCount != t.attributeCount)
      Fail("an attribute list differs from its count");
    if (t.classCode != d.objects[i].classCode) Fail("an object's texts belong to another class");
  }
  const std::vector<OrderEntry>& order = OrderTable();
  if (order.size() > kOrderCapacity) Fail("order table too long");
  for (size_t i = 1; i < order.size(); ++i)
    if (order[i - 1].classCode > order[i].classCode) Fail("order table not sorted");
  if (VectorFontNames().size() > 10) Fail("too many fonts");
}

// The lines of a file read in text mode (CR LF is a line end).
std::vector<std::string> TextLines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* f = plat::Fopen(path, "r");
  if (!f) return lines;
  std::string line;
  int c;
  bool pending = false;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
    } else {
      line += static_cast<char>(c);
      pending = true;
    }
  }
  if (pending) lines.push_back(line);
  std::fclose(f);
  return lines;
}

// The order reverter's working file reads back as the count of the lines
// between the section line and the end line, then those lines unchanged.
void CheckOrderCopy() {
  std::vector<std::string> source = TextLines("dat1/kr52ordr.dic");
  if (!fuzzsupport::Completes([] { DicReverter().ReverseOrderDictionary("dat1/kr52ordr.dic", "8.copy", "PLENA"); }))
    return;
  size_t i = 0;
  while (i < source.size() && source[i].find("PLENA") == std::string::npos) ++i;
  std::vector<std::string> kept;
  if (i < source.size() && source[i].find(">>>EOD<<<") == std::string::npos)
    for (++i; i < source.size() && source[i].find(">>>EOD<<<") == std::string::npos; ++i) kept.push_back(source[i]);
  std::vector<std::string> copy = TextLines("8.copy");
  if (copy.empty() || copy[0] != "NumOfEntries:" + std::to_string(kept.size()))
    Fail("the order copy's count differs from its lines");
  if (std::vector<std::string>(copy.begin() + 1, copy.end()) != kept) Fail("the order copy's lines differ");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchFolder();
  SetMessageHook([](const char*) {});
  SetUpperTable(0);
  fuzzsupport::WriteFile("qv40attr.dic", kAttributes);
  fuzzsupport::WriteFile("qv40obj.dic", kObjects);
  fuzzsupport::WriteFile("hosource.dic", "NV|Navimbra|IT,NV\n");
  fuzzsupport::WriteFile("$scode.dic", "S01\n");
  fuzzsupport::WriteFile("COUNTRY.DIC", "IT|ITALY\n");
  if (!fuzzsupport::Completes([] { LoadChartDictionaries("qv40attr.dic", "qv40obj.dic"); })) std::abort();
  std::filesystem::create_directories("dat1/ENG");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<std::string> pieces = fuzzsupport::Pieces(data, size, kFileCount);
  for (size_t i = 0; i < kFileCount; ++i) {
    std::remove(kFiles[i]);
    if (i < pieces.size()) fuzzsupport::WriteFile(kFiles[i], pieces[i]);
  }
  ClearLanguages();
  ClearKr52Dictionaries();
  ClearDataDictionary();
  ClearLibraryStrings();
  SetNoMultiComplex(true);
  bool loaded = fuzzsupport::Completes([] {
    LoadLanguages("EUR12345", "dat1");
    LoadOrderDictionary("dat1");
    LoadDisplayDictionary("dat1", FindObjectClassCode);
    LoadDictionaries("dat1");
    SortDataAttributes();
    SortDataObjects();
    CheckTwinObjectDefinitions();
  });
  if (loaded) CheckTables();
  CheckOrderCopy();
  return 0;
}
