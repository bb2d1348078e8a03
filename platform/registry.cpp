/*
 * Keeps a registry of keys and values as files under RootFolder(): each hive has its own folder,
 * each key is a ".key" file, and a key's subkeys live in a folder named after it. A key path is
 * split on either separator and found ignoring case through Resolve. Every value operation loads
 * the whole key file into a KeyText, reads or edits it there, and writes the file back whole.
 * Values can only be written to a key that CreateKey has already made.
 */
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry_text.h"

namespace plat::reg {
namespace {

namespace fs = std::filesystem;

// Any hive other than CurrentUser maps to the HKLM folder.
const char* HiveFolder(Hive hive) { return hive == Hive::CurrentUser ? "HKCU" : "HKLM"; }

// The key's components; empty when a component could leave the hive folder.
std::vector<std::string> KeyParts(const std::string& key) {
  // The "\\" appended to the key ends its last component. Empty components are dropped, so
  // "Software\\\\App\\" gives {"Software", "App"}, while a key made only of separators gives
  // nothing and is refused.
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key + "\\") {
    if (IsSeparator(c)) {
      if (cur == "." || cur == "..") return {};
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return parts;
}

// The file of the key (resolved ignoring case where it exists); empty for a
// key path that is not allowed.
std::string KeyFile(Hive hive, const std::string& key) {
  std::vector<std::string> parts = KeyParts(key);
  if (parts.empty()) return "";
  // For example, key "Software\\App" in CurrentUser becomes <root>/HKCU/Software/App.key: every
  // component but the last is a folder.
  std::string path = RootFolder() + "/" + HiveFolder(hive);
  for (size_t i = 0; i + 1 < parts.size(); ++i) path += "/" + parts[i];
  path += "/" + parts.back() + ".key";
  return Resolve(path);
}

// Fails when the file cannot be read, so a value operation on a key that does not exist fails
// rather than making the key.
bool Load(const std::string& file, KeyText* key) {
  std::string text;
  if (!ReadFileBytes(file, &text)) return false;
  *key = KeyText(text);
  return true;
}

// Rewrites the key file whole, so a reader in another process sees the old
// or the new content, never a part.
bool Save(const std::string& file, const KeyText& key) { return WriteFileWhole(file, key.Text()); }

}  // namespace

// A non-empty NAVIMBRA_REGISTRY takes precedence; otherwise HOME is used, or /tmp when HOME is
// unset or empty.
std::string RootFolder() {
  const char* env = std::getenv("NAVIMBRA_REGISTRY");
  if (env && *env) return env;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.navimbra/registry";
}

bool KeyExists(Hive hive, const std::string& key) {
  std::string file = KeyFile(hive, key);
  return !file.empty() && FileExists(file);
}

bool CreateKey(Hive hive, const std::string& key) {
  std::vector<std::string> parts = KeyParts(key);
  if (parts.empty()) return false;
  // Each ancestor key is made as a file too. "A\\B" makes <hive>/A.key and then <hive>/A/B.key,
  // because KeyFile of the prefix "A\\" names A.key.
  std::string prefix;
  for (const std::string& part : parts) {
    prefix += part + "\\";
    std::string file = KeyFile(hive, prefix);
    // A key that already exists is left alone, so its values survive.
    if (FileExists(file)) continue;
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (!WriteFileWhole(file, "")) return false;
  }
  return true;
}

std::optional<std::string> ReadValue(Hive hive, const std::string& key, const std::string& name,
                                     size_t maxBytes) {
  std::string file = KeyFile(hive, key);
  KeyText text;
  if (file.empty() || !Load(file, &text)) return std::nullopt;
  std::optional<std::string> value = text.Get(name);
  // A value longer than maxBytes reads as absent, the same as a missing one.
  if (value && value->size() > maxBytes) return std::nullopt;
  return value;
}

bool WriteValue(Hive hive, const std::string& key, const std::string& name,
                const std::string& bytes) {
  std::string file = KeyFile(hive, key);
  KeyText text;
  if (file.empty() || !Load(file, &text)) return false;
  text.Set(name, bytes);
  return Save(file, text);
}

bool DeleteValue(Hive hive, const std::string& key, const std::string& name) {
  std::string file = KeyFile(hive, key);
  KeyText text;
  if (file.empty() || !Load(file, &text)) return false;
  // A name that is not there gives false, and the file is not rewritten.
  if (!text.Erase(name)) return false;
  return Save(file, text);
}

// Returns the bytes up to the first NUL, or all of them when there is none.
std::string SzText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace plat::reg
