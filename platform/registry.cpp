#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace plat::reg {
namespace {

namespace fs = std::filesystem;

const char* HiveFolder(Hive hive) { return hive == Hive::CurrentUser ? "HKCU" : "HKLM"; }

// The key's components; empty when a component could leave the hive folder.
std::vector<std::string> KeyParts(const std::string& key) {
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
  std::string path = RootFolder() + "/" + HiveFolder(hive);
  for (size_t i = 0; i + 1 < parts.size(); ++i) path += "/" + parts[i];
  path += "/" + parts.back() + ".key";
  return Resolve(path);
}

// Bytes outside printable ASCII, "\" and "=" are written as \xHH so that
// every value stays on one line whatever it holds.
std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '=') {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Values in file order; names keep their case.
using Values = std::vector<std::pair<std::string, std::string>>;

bool Load(const std::string& file, Values* values) {
  std::string text;
  if (!ReadFileBytes(file, &text)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) values->emplace_back(Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1)));
    start = end + 1;
  }
  return true;
}

// Rewrites the key file through a temporary file and a rename, so a reader
// in another process sees the old or the new content, never a part.
bool Save(const std::string& file, const Values& values) {
  std::string text;
  for (const auto& [name, bytes] : values) text += Escape(name) + "=" + Escape(bytes) + "\n";
  std::string tmp = file + ".tmp" + std::to_string(::getpid());
  if (!WriteFileBytes(tmp, text)) return false;
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

Values::iterator Find(Values& values, const std::string& name) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (EqualNoCase(it->first, name)) return it;
  return values.end();
}

}  // namespace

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
  std::string prefix;
  for (const std::string& part : parts) {
    prefix += part + "\\";
    std::string file = KeyFile(hive, prefix);
    if (FileExists(file)) continue;
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (!WriteFileBytes(file, "")) return false;
  }
  return true;
}

std::optional<std::string> ReadValue(Hive hive, const std::string& key, const std::string& name,
                                     size_t maxBytes) {
  std::string file = KeyFile(hive, key);
  Values values;
  if (file.empty() || !Load(file, &values)) return std::nullopt;
  auto it = Find(values, name);
  if (it == values.end() || it->second.size() > maxBytes) return std::nullopt;
  return it->second;
}

bool WriteValue(Hive hive, const std::string& key, const std::string& name,
                const std::string& bytes) {
  std::string file = KeyFile(hive, key);
  Values values;
  if (file.empty() || !Load(file, &values)) return false;
  auto it = Find(values, name);
  if (it == values.end())
    values.emplace_back(name, bytes);
  else
    it->second = bytes;
  return Save(file, values);
}

bool DeleteValue(Hive hive, const std::string& key, const std::string& name) {
  std::string file = KeyFile(hive, key);
  Values values;
  if (file.empty() || !Load(file, &values)) return false;
  auto it = Find(values, name);
  if (it == values.end()) return false;
  values.erase(it);
  return Save(file, values);
}

std::string SzText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace plat::reg
