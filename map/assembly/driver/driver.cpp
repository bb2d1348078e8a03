#include "map/assembly/driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdarg>
#include <cstring>

#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/driver/cdgcode.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/fatal.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/assembly/sections/section_sequence.h"
#include "map/chartdata/attribute_encoder.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "map/chartdata/class_codes.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/dictionary_checks.h"
#include "map/chartdata/dictionary_files.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/linear_tree.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/upper.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

// The chart library's work buffer.
char g_chartWorkBuffer[30000];

void DiscardChartMessage(const char*) {}

constexpr const char* kRunMarker = "ErrorAssemblingCdg.dbg";
constexpr int kRelease = 233;

// A text file of the working folder, new and empty, open for writing ("w").
FILE* CreateTextFile(const char* name) {
  FILE* f = plat::Fopen(name, "w");
  if (!f) {
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", name, "writing");
    FatalExit();
  }
  return f;
}

// Closes "msors.txt", and writes the tiles' extent into "msorsP.txt" as one
// closed rectangle before closing it.
void CloseCoverageFiles() {
  std::fclose(MsorsFile);
  MsorsFile = nullptr;
  const long west = RasterExtent[0], south = RasterExtent[1], east = RasterExtent[2], north = RasterExtent[3];
  std::fprintf(MsorsPFile, "Poly[%d] NumOfPoints[%d]\n", 0, 5);
  const long corners[5][2] = {{west, south}, {west, north}, {east, north}, {east, south}, {west, south}};
  for (const auto& c : corners) std::fprintf(MsorsPFile, "%ld,%ld\n", c[0], c[1]);
  std::fclose(MsorsPFile);
  MsorsPFile = nullptr;
}

}  // namespace

void UseTidesPorts(const std::string& text) {
  char c = text.empty() ? '\0' : static_cast<char>(UpperChar(static_cast<unsigned char>(text[0])));
  switch (c) {
    case '0': Settings.TidesFlag = 0, Settings.PortsFlag = 0; break;
    case '1': Settings.TidesFlag = 1, Settings.PortsFlag = 0; break;
    case '2': Settings.TidesFlag = 0, Settings.PortsFlag = 1; break;
    case '3': Settings.TidesFlag = 1, Settings.PortsFlag = 1; break;
    default:
      std::printf("ERROR: invalid value for UseTidesPorts parameter\n");
      FatalExit();
  }
}

void SetContentFlags(const std::string& letters) {
  Settings.ContentLacksA = 1;
  for (char c : letters) {
    if (UpperChar(static_cast<unsigned char>(c)) == 'A') {
      Settings.ContentLacksA = 0;
      break;
    }
  }
}

std::string GetProgramFolder(const std::string& path) {
  size_t sep = plat::LastSeparator(path);
  if (sep == std::string::npos || sep == 0) return ".\\";
  return path.substr(0, sep + 1);
}

void OpenAssemblingLog() {
  // Made anew whole, as the run's own file: never written through a link
  // or into a FIFO of that name.
  if (!plat::WriteFileWhole(kRunMarker, "Assembling", plat::Durability::kUnsynced)) {
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", kRunMarker, "writing");
    FatalExit();
  }
}

std::string JoinTokens(const std::string& text, const std::string& separators) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(separators, pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) {
      if (!out.empty()) out += separators;
      out += text.substr(pos, end - pos);
    }
    pos = end + 1;
  }
  return out;
}

std::string MakeDictionaryFolder(const std::string& dataFolder) {
  std::string folder = dataFolder + "\\dat1";
  for (const char* language : {"ENGLISH", "english", "ITALIAN", "italian"}) {
    size_t at = folder.find(language);
    if (at == std::string::npos) continue;
    // Drop the separator in front of the name and all after it; a name at
    // the very start has nothing in front of it and leaves the text whole.
    if (at > 0) folder.resize(at - 1);
    break;
  }
  return folder;
}

std::string LoadParameters(const std::string& baseName, const std::string& tilePattern,
                           const std::string& levelLetter) {
  // Every value is written by the command-line rules, so that a quote in a
  // folder or a backslash at the end of the pattern cannot shift the
  // arguments Load.exe reads; plain values come out as they are, the
  // folders and the pattern always in double quotes.
  std::string options = std::string("/PROD:") + "PLENA" + " " + " /qv40dicpath:" +
                        plat::QuoteArgument(Settings.CommonDictionaryFolder);
  return FormatText("%s %s %s %d %d /NoML /NoMC %s /REL:%d %s %s %s",
                    plat::ArgumentText(baseName + ".LST").c_str(), plat::ArgumentText(Settings.BlobName).c_str(),
                    plat::QuoteArgument(Settings.DictionaryFolder).c_str(), 2, 1, options.c_str(), kRelease,
                    plat::ArgumentText("/txtdscPath:" + Settings.TxtdscPath).c_str(),
                    plat::QuoteArgument(tilePattern).c_str(), plat::ArgumentText(levelLetter).c_str());
}

void RunLoad(const std::string& tilePattern, const std::string& levelLetter) {
  std::string program = FormatText("%s%s ", Settings.ProgramFolder.c_str(), "Load.exe");
  plat::ProcessResult r =
      plat::RunAndWait(program, LoadParameters(Settings.BaseName, tilePattern, levelLetter));
  if (!r.started) {
    std::printf("ERROR: can not start %s\n", program.c_str());
    FatalExit();
  }
  std::fflush(stdout);
  // A failed preparation (a dictionary it could not read) leaves tables
  // that lack texts, or none.
  if (r.exitCode != 0) {
    std::printf("ERROR: Load.exe ended with exit code %d: its tables are not whole\n", r.exitCode);
    FatalExit();
  }
}

std::string CartridgeDescription(const std::string& tilePattern, const std::string& levelLetter) {
  std::string result = "Custom raster map";
  size_t last = plat::LastSeparator(tilePattern);
  if (last != std::string::npos) {
    std::string folder = tilePattern.substr(0, last);
    size_t prev = plat::LastSeparator(folder);
    std::string name = prev == std::string::npos ? "" : folder.substr(prev + 1);
    // Folder names are UTF-8 here; the description is 8-bit text.
    name = plat::Utf16ToAnsi(plat::Utf8ToUtf16(name));
    if (prev != std::string::npos && !name.empty()) {
      struct Band {
        const char* letter;
        size_t prefix;
        const char* text;
      };
      static const Band bands[] = {{"B", 23, " SCALE>1:300 000"},
                                   {"D", 15, " 1:50000<SCALE<1:300 000"},
                                   {"F", 17, " 1:25000<SCALE<1:50000"},
                                   {"G", 25, " SCALE<1:10000"}};
      for (const Band& b : bands)
        if (levelLetter == b.letter) result = name.substr(0, b.prefix) + b.text;
    }
  }
  if (result.size() > 40) result.resize(40);
  UpperCaseString(result);
  return JoinTokens(result, " ");
}

namespace {

void LoadCommonDictionaries(const std::string& blob) {
  InitBoundPoints();
  Settings.BlobName = blob;
  std::string folder = Settings.CommonDictionaryFolder;
  if (folder.empty() || !plat::IsSeparator(folder.back())) folder += "\\";
  std::string attrPath = folder + "qv40attr.dic";
  std::string objPath = folder + "qv40obj.dic";
  std::string scodePath = folder + "$scode.r52";
  std::printf("\nCommon used: %s\n\n", folder.c_str());
  LoadChartDictionaries(attrPath, objPath);
  SetCheckMode(16);
  std::printf("Loading $SCODE.R52\n");
  LoadScodeDictionary(scodePath);
  // From here on the chart library's warnings and errors print nothing; its
  // errors still end the run with exit code 1.
  SetMessageHook(DiscardChartMessage);
  // The cartridge's run state: empty box, offset and counters at 0.
  ResetCartridgeOutput();
}

bool ValidLevelLetter(const std::string& letter) {
  return letter == "B" || letter == "D" || letter == "F" || letter == "G";
}

}  // namespace

int MapMain(int argc, char** argv) {
  if (argc < 5 || !ValidLevelLetter(argv[4])) {
    std::printf("ERROR: usage: Map.exe <CdgCode> <data folder> <tile folder>\\*.jpg <level letter B, D, F or G>\n");
    FatalExit();
  }
  OpenAssemblingLog();
  OpenHouseNumberLog();
  SetUpperTable(0);
  std::printf("\n%s\n", argv[0]);
  // Load.exe and Hueforge.exe stand beside the program itself, however it
  // was started: by its path, by its name from PATH, or through a link in
  // another folder (the links a package puts on PATH), whose folder argv[0]
  // would give.
  const std::string program = plat::ProgramPath();
  if (program.empty()) {
    std::printf("ERROR: can not tell the folder of the running program, where Load.exe stands\n");
    FatalExit();
  }
  Settings.ProgramFolder = GetProgramFolder(program);
  InitLevelGrid();
  SetStringBuffer(g_chartWorkBuffer, sizeof g_chartWorkBuffer);
  std::printf("\n%s to be called\n\n", "Load.exe");
  Settings.RasterMode = 1;
  Settings.TxtdscPath = ".\\";
  SetTextDescriptionFolder(Settings.TxtdscPath);
  Settings.CommonDictionaryFolder = std::string(argv[2]) + "\\dat2";
  Settings.TilePattern = argv[3];
  Settings.LevelLetter = argv[4];
  if (Settings.LevelLetter == "G") Settings.CellFactor = 1.0 / 3.0, Settings.FineGrid = 1;
  if (Settings.LevelLetter == "F") Settings.CellFactor = 1.0;
  if (Settings.LevelLetter == "D") Settings.CellFactor = 10.0;
  if (Settings.LevelLetter == "B") Settings.CellFactor = 100.0;

  std::string code = argv[1];
  if (!CheckCdgCode(code)) {
    std::printf("ERROR: Cdg code bad, Assembling not possible\n");
    FatalExit();
  }
  Settings.BaseName = code;
  UseTidesPorts("0");
  SetContentFlags("t");
  // The cells of the run, planned from one listing of the tile folder and
  // handed to the loop. A map whose tiles fill more cells than the database
  // has slots, lie on both sides of the date line or were cut at another
  // level ends here, before a dictionary is read, Load.exe runs or a working
  // file is made.
  const ChartPlan plan = PlanChartCells();
  LoadCommonDictionaries("blob");
  Settings.DictionaryFolder = MakeDictionaryFolder(argv[2]);
  if (!LoadLanguages(Settings.BaseName, Settings.DictionaryFolder)) FatalExit();
  // The object classes are read from the working folder: a run started
  // outside its data folder ends here, before Load.exe or a working file.
  RequireRealObjectsFiles();
  RunLoad(argv[3], argv[4]);

  // The Huffman linear trees Load.exe has left in the working folder.
  ReadLinearTree(Settings.BaseName + ".16HFT");
  std::printf("Reading huffman linear tree...\n");
  ReadLinearTree3(Settings.BaseName + ".HFT");

  MsorsFile = CreateTextFile("msors.txt");
  MsorsPFile = CreateTextFile("msorsP.txt");

  // The KR52 dictionaries. The run hands Load.exe "/NoMC", and the data
  // dictionary follows the same no-multi-complex setting.
  LoadOrderDictionary(Settings.DictionaryFolder);
  LoadDisplayDictionary(Settings.DictionaryFolder, FindObjectClassCode);
  SetNoMultiComplex(true);
  LoadDictionaries(Settings.DictionaryFolder);
  SortDataAttributes();
  SortDataObjects();
  PrintDictionaryCounts();
  CheckTwinObjectDefinitions();
  ReadRoyaltySection(Settings.BaseName + ".ROY");
  ClearCartridgeCounters();
  LoadChartCells(plan);
  PrintConversionStatistics();
  CloseCoverageFiles();
  // A run that placed no tile has nothing to assemble: it ends before a
  // cartridge without a single cell is written.
  if (!Cartridge.levelList) {
    if (plan.Counts().tiles == 0)
      std::printf("ERROR: no tile found through %s: there is nothing to assemble\n", Settings.TilePattern.c_str());
    else
      std::printf("ERROR: none of the %lld tiles found through %s lies on a cell of the grid: there is nothing to "
                  "assemble\n",
                  static_cast<long long>(plan.Counts().tiles), Settings.TilePattern.c_str());
    FatalExit();
  }

  std::printf("Assembling KR-52 cartridge.\n");
  ReSortWrkDBList();
  Cartridge.fileName = Settings.BaseName + ".C04";
  Cartridge.description = CartridgeDescription(Settings.TilePattern, Settings.LevelLetter);
  Cartridge.contentLetters.assign(1, 't');

  std::printf("Writing all...\n");
  WriteAll();
  std::printf("Delete DI Directory for Digital Images\n");
  plat::RunShellCommand("rd DI /S /Q");
  plat::RemoveFile(kRunMarker);
  std::printf("End of ASSEMBLING\n");
  return 0;
}
