// Unpacking KMZ archives and removing folder trees.
#pragma once
#include <string>

// Extracts every entry of the archive under DestPath. Returns 1 when every
// entry was extracted; 0 when the archive cannot be opened, has no entries,
// or an entry fails (extraction stops there). A DestPath that is a symbolic
// link is refused before anything is read. An entry whose name would lead
// out of DestPath (a ".." step, an absolute path, a drive prefix), would be
// written through a link, or would lie deeper than a path can name
// (plat::kPathLimit) fails. The work grows with the archive's size: each
// entry's name is walked once, however deep it lies.
int UnzipFile(const std::string& ZipPath, const std::string& DestPath);

// Creates every missing folder of a path ("/" and "\" both separate);
// existing folders are found ignoring letter case.
bool EnsureDirectory(const std::string& path);

// The relative path under which an archive entry is written, with "/"
// separators; false when the name would leave the destination folder.
bool SafeEntryPath(const std::string& entryName, std::string& relative);

// Deletes a folder tree; links inside are removed, never followed. 0 when
// the folder cannot be listed.
int DeleteDirectory(const std::string& path);
