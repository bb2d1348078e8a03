// Fuzz target: KMZ unpacking. The bytes are the archive; it is unpacked into
// a folder of a scratch folder, and nothing may appear outside that folder,
// nor any link inside it. Built with clang and libFuzzer (see
// ../CMakeLists.txt).
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_folder.h"
#include "kmzarchive.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string root = fuzzing::Scratch() + "/kmz";
  plat::RemoveTree(root);
  plat::MakeFolder(root);
  const std::string archive = root + "/Area.zip", dest = root + "/Area";
  plat::WriteFileWhole(archive, std::string(reinterpret_cast<const char*>(data), size), plat::Durability::kUnsynced);
  const int result = UnzipFile(archive, dest);
  if (result != 0 && result != 1) fuzzing::Fail("kmz_fuzz", "result " + std::to_string(result));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "Area.zip" && name != "Area") fuzzing::Fail("kmz_fuzz", "written outside its folder: " + name);
  }
  if (fs::exists(dest, ec))
    for (auto it = fs::recursive_directory_iterator(dest, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_symlink()) fuzzing::Fail("kmz_fuzz", "a link was made: " + it->path().string());
    }
  plat::RemoveTree(root);
  return 0;
}
