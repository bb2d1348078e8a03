// Path handling in the style the system's own texts use: both "\" and "/"
// separate folders, and a name that does not exist as written is looked up
// ignoring letter case, one component at a time. Only finding what exists
// is blind to case: a file about to be written keeps the exact name given.
#pragma once
#include <string>

namespace plat {

bool IsSeparator(char c);

// Position of the last "\" or "/", or std::string::npos.
size_t LastSeparator(const std::string& path);

// "a" + "b" with exactly one separator between them (a "\" is added only
// when a does not already end with a separator).
std::string JoinPath(const std::string& folder, const std::string& name);

// The path with every "\" turned into "/".
std::string ToSlashes(const std::string& path);

// The path as it exists on disk: separators normalised and every component
// that does not exist as written replaced by the first entry of its folder
// (in sorted order) that matches it ignoring ASCII case. Components after the
// first one that matches nothing are kept as written, so the result can name
// a file that is about to be created.
std::string Resolve(const std::string& path);

// The path of a file about to be written, created or renamed onto: its
// folders resolved as Resolve does, its own name kept exactly as given. Two
// names that differ only in case are two files here, so a write must never
// land on a file whose name merely matches the one asked for.
std::string ResolveTarget(const std::string& path);

// ASCII case-insensitive comparison (<0, 0, >0), and equality.
int CompareNoCase(const std::string& a, const std::string& b);
bool EqualNoCase(const std::string& a, const std::string& b);

// Windows wildcard match ("*" any run, "?" one character), ignoring ASCII case.
bool WildcardMatch(const std::string& mask, const std::string& name);

}  // namespace plat
