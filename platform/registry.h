// The registry as the system uses it, kept in files of our own: every hive is
// a folder under one root, every key a file "<name>.key" inside the folder
// path of its parent keys, every value a REG_SZ (its bytes as written).
// The root is the folder named by NAVIMBRA_REGISTRY, or ".navimbra/registry"
// under the home folder; tests point it at a temporary folder.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace plat::reg {

enum class Hive { CurrentUser, LocalMachine };

// The root folder of the store.
std::string RootFolder();

// A key exists when its file does. Key paths use "\" (or "/"); key and value
// names compare ignoring ASCII case, as on the original system.
bool KeyExists(Hive hive, const std::string& key);
// Creates the key (and its parents) when missing; false when it cannot.
bool CreateKey(Hive hive, const std::string& key);

// The value's bytes, at most maxBytes of them; empty when the key or the value
// is missing or the value is longer than maxBytes (the original query fails
// then rather than cutting).
std::optional<std::string> ReadValue(Hive hive, const std::string& key, const std::string& name,
                                     size_t maxBytes);
// Writes the value into an existing key (keys are never created here);
// false when the key does not exist or cannot be rewritten.
bool WriteValue(Hive hive, const std::string& key, const std::string& name,
                const std::string& bytes);
// Deletes the value; false when the key or the value is missing.
bool DeleteValue(Hive hive, const std::string& key, const std::string& name);

// A REG_SZ's text: its bytes up to the first zero byte.
std::string SzText(const std::string& bytes);

}  // namespace plat::reg
