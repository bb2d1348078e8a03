#include "kmzarchive.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/tree_writer.h"

namespace {

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (plat::IsSeparator(c)) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// The modification time of an entry: the "UT" extra field when it carries
// one, else the stored DOS date and time taken as local time.
long long EntryTime(const unz_file_info64& info, const std::vector<unsigned char>& extra) {
  size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    unsigned id = extra[pos] | (extra[pos + 1] << 8);
    size_t size = extra[pos + 2] | (extra[pos + 3] << 8);
    if (pos + 4 + size > extra.size()) break;
    if (id == 0x5455 && size >= 5 && (extra[pos + 4] & 1)) {
      const unsigned char* t = &extra[pos + 5];
      uint32_t v = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24);
      return static_cast<int32_t>(v);
    }
    pos += 4 + size;
  }
  std::tm tm{};
  tm.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
  tm.tm_min = static_cast<int>(info.tmu_date.tm_min);
  tm.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
  tm.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
  tm.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
  tm.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

bool ExtractCurrent(unzFile zf, plat::TreeWriter& tree) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  std::vector<char> name(info.size_filename + 1, '\0');
  std::vector<unsigned char> extra(info.size_file_extra);
  if (unzGetCurrentFileInfo64(zf, &info, name.data(), static_cast<uLong>(name.size()),
                              extra.empty() ? nullptr : extra.data(), static_cast<uLong>(extra.size()),
                              nullptr, 0) != UNZ_OK)
    return false;
  std::string entry(name.data(), info.size_filename);
  if (entry.find('\0') != std::string::npos) return false;
  std::string relative;
  if (!SafeEntryPath(entry, relative)) return false;
  bool isFolder = plat::IsSeparator(entry.back());
  if (relative.empty()) return isFolder;  // "./" and the like: nothing to make
  // The tree writer walks each name once from the unpack folder, refuses a
  // link on the way or in the file's place, and refuses a name deeper than
  // a path can reach.
  if (isFolder) return tree.MakeFolders(relative);

  if (unzOpenCurrentFile(zf) != UNZ_OK) return false;
  std::string target;
  plat::UniqueFile out = tree.CreateFile(relative, &target);
  bool ok = out != nullptr;
  std::vector<char> buf(16384);
  while (ok) {
    int n = unzReadCurrentFile(zf, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) ok = false;
  }
  if (out && std::fclose(out.release()) != 0) ok = false;
  // A CRC mismatch shows when the entry is closed.
  if (unzCloseCurrentFile(zf) != UNZ_OK) ok = false;
  if (ok) plat::SetFileTime(target, EntryTime(info, extra));
  return ok;
}

}  // namespace

bool SafeEntryPath(const std::string& entryName, std::string& relative) {
  relative.clear();
  if (entryName.empty() || plat::IsSeparator(entryName[0])) return false;  // absolute
  if (entryName.find(':') != std::string::npos) return false;  // drive prefix or stream name
  for (const std::string& part : Components(entryName)) {
    if (part == "..") return false;
    if (part.empty() || part == ".") continue;
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  return true;
}

bool EnsureDirectory(const std::string& path) { return plat::MakeFolders(path); }

int UnzipFile(const std::string& ZipPath, const std::string& DestPath) {
  // Entries land only inside the destination itself, never in a folder a
  // link given as the destination leads to.
  if (plat::IsLink(DestPath)) return 0;
  unzFile zf = unzOpen64(plat::Resolve(ZipPath).c_str());
  if (!zf) return 0;
  unz_global_info64 global;
  bool ok = unzGetGlobalInfo64(zf, &global) == UNZ_OK && global.number_entry > 0 &&
            EnsureDirectory(DestPath) && unzGoToFirstFile(zf) == UNZ_OK;
  plat::TreeWriter tree(DestPath);
  ok = ok && tree.Ready();
  while (ok) {
    ok = ExtractCurrent(zf, tree);
    if (!ok) break;
    int next = unzGoToNextFile(zf);
    if (next == UNZ_END_OF_LIST_OF_FILE) break;
    if (next != UNZ_OK) ok = false;
  }
  unzClose(zf);
  return ok ? 1 : 0;
}

int DeleteDirectory(const std::string& path) {
  if (!plat::FolderExists(path) && !plat::IsLink(path)) return 0;
  return plat::RemoveTree(path) ? 1 : 0;
}
