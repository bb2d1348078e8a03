#include "conversion.h"

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "region.h"

namespace tessera {

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && plat::EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

void CleanAndRemove(const std::string& folder) {
  CleanFolder(folder);
  plat::RemoveEmptyFolder(folder);
}

}  // namespace

int CleanFolder(const std::string& folder) {
  // A link given as the folder would let the cleaning reach files elsewhere.
  if (plat::IsLink(folder) || !plat::FolderExists(folder)) return 0;
  int deleted = 0;
  for (const auto& entry : plat::List(plat::JoinPath(folder, "*"), /*filesOnly=*/false)) {
    if (entry.isFolder) continue;
    const std::string& name = entry.name;
    if (name.find(".exe") != std::string::npos || name.find(".dic") != std::string::npos ||
        name.find(".dll") != std::string::npos)
      continue;
    // Listed names hold no separator, so the file is always inside the folder.
    if (!plat::RemoveFile(plat::JoinPath(folder, name))) return 0;
    ++deleted;
  }
  return deleted;
}

std::string TileFolderOf(const std::string& inputMapPath) {
  if (EndsWithNoCase(inputMapPath, ".kmz") || EndsWithNoCase(inputMapPath, ".map"))
    return inputMapPath.substr(0, inputMapPath.size() - 4);
  return inputMapPath;
}

std::string DottedMapNumber(const std::string& mapNumber) {
  if (mapNumber.size() <= 3) return mapNumber + ".";
  return mapNumber.substr(0, 3) + "." + mapNumber.substr(3);
}

std::string ExtensionFolderOf(const std::string& hostFolder) {
  return plat::JoinPath(hostFolder, "extensions/Tessera");
}

int32_t ConvertImageToCartridge(const std::string& inputMapPath, const std::string& outputFolder,
                                const std::string& mapNumber, const std::string& levelLetter) {
  return ConvertImageToCartridgeFrom(plat::ProgramFolderPath(), inputMapPath, outputFolder, mapNumber,
                                     levelLetter);
}

int32_t ConvertImageToCartridgeFrom(const std::string& hostFolder, const std::string& inputMapPath,
                                    const std::string& outputFolder, const std::string& mapNumber,
                                    const std::string& levelLetter) {
  const std::string extensionFolder = ExtensionFolderOf(hostFolder);
  if (!plat::FolderExists(extensionFolder)) return kNoExtensionFolder;
  CleanFolder(extensionFolder);
  plat::SetCurrentFolder(extensionFolder);

  const std::string tileFolder = TileFolderOf(inputMapPath);
  CleanAndRemove(tileFolder);

  // tilewright and Map are found in the current folder (the extension
  // folder) first, as a program started without a folder of its own.
  plat::ProcessResult tiling =
      plat::RunAndWait("tilewright.exe", plat::QuoteArgument(inputMapPath) + " " + levelLetter + " stelmarpro");
  if (!tiling.started) return kTilewrightNotStarted;
  const int32_t tilingCode = tiling.exitCode;
  if (tilingCode != kConversionDone && tilingCode != kConversionDoneRotated) {
    CleanAndRemove(tileFolder);
    return tilingCode;
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::string region;
  if (!RegionFromTileNames(tileFolder, &region)) region = "EU-R";
  const std::string code = region + DottedMapNumber(mapNumber);

  std::string base;
  for (char c : code)
    if (c != '.' && c != '-') base += c;
  const std::string cartridge = plat::JoinPath(extensionFolder, base + ".TCV");
  const std::string mapOutput = plat::JoinPath(extensionFolder, base + ".C04");
  // A cartridge of an earlier run that the cleaning could not delete must
  // not be taken for this run's.
  plat::RemoveFile(cartridge);
  plat::RemoveFile(mapOutput);

  plat::ProcessResult assembly = plat::RunAndWait(
      "Map.exe", code + " " + plat::QuoteArgument(extensionFolder) + " " +
                     plat::QuoteArgument(tileFolder + "\\*.jpg") + " " + levelLetter);
  if (!assembly.started) return kMapNotStarted;

  CleanAndRemove(tileFolder);
  // A run that ended with an error leaves at most a partial cartridge: it is
  // never handed over as the result.
  if (assembly.exitCode != 0) {
    CleanFolder(extensionFolder);
    return kCartridgeNotCopied;
  }

  // Map names its cartridge "<base>.C04"; the finished cartridge is
  // "<base>.TCV".
  if (!plat::FileExists(cartridge) && plat::FileExists(mapOutput)) plat::MoveFile(mapOutput, cartridge);
  bool copied = plat::CopyFile(cartridge, plat::JoinPath(outputFolder, base + ".TCV"));

  CleanFolder(extensionFolder);
  return copied ? tilingCode : kCartridgeNotCopied;
}

}  // namespace tessera
