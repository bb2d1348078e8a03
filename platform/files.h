// File and folder services in the manner of the original platform: text and
// binary open modes, sorted wildcard listings, copy, move and removal.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// fopen with the platform's rules: both separators are accepted. A mode
// that only reads finds the file ignoring letter case where the name does
// not exist as written; a mode that writes ("w", "a" or "+") opens or creates
// the file of the exact name given (its folders still resolved), never a
// file whose name differs in case. A mode without "b" is text mode: reading
// drops the CR of every CR LF, writing turns every LF into CR LF. With "b"
// the bytes pass unchanged.
FILE* Fopen(const std::string& path, const char* mode);
// The same without the letter-case lookup: the path is opened as written
// ("\" read as "/"). For callers that already know the name on disk, such as
// a program writing thousands of new files into one folder, where looking
// every new name up would list the folder each time.
FILE* FopenAsWritten(const std::string& path, const char* mode);

// A FILE* that closes itself, so a fatal end trapped in a test (an
// exception) leaves no stream open.
struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;
inline UniqueFile OpenFile(const std::string& path, const char* mode) { return UniqueFile(Fopen(path, mode)); }

struct DirEntry {
  std::string name;
  bool isFolder = false;
};

// The entries of a folder matching a mask, from a pattern such as
// "C:\tiles\*.jpg" or "tiles/*.JPG": matched ignoring case, sorted by name
// ignoring case, "." and ".." left out. With filesOnly, folders are skipped.
std::vector<DirEntry> List(const std::string& pattern, bool filesOnly = true);
std::vector<std::string> ListNames(const std::string& pattern, bool filesOnly = true);

bool FileExists(const std::string& path);    // a regular file (or a link to one)
bool FolderExists(const std::string& path);  // a folder (or a link to one)
// Whether the running user may make and remove entries in the folder (or
// the folder a link leads to): it is a folder the user may write and
// search, on a file system that takes writes.
bool FolderWritable(const std::string& path);
// For a program about to write path anew: whether the file of the exact name
// given exists, and its removal (folders found ignoring case). A file whose
// name differs only in case is another file: never seen nor removed here.
bool TargetExists(const std::string& path);
bool RemoveTarget(const std::string& path);

// Sets a file's modification and access times (seconds since 1970, UTC).
bool SetFileTime(const std::string& path, long long seconds);

// How a FileBeside makes its file.
struct BesideOptions {
  // The new file's permission bits. Without them it takes those of the file
  // it replaces, or, where there is none (or a link stands in its place), a
  // new file's usual ones: 0666 less the umask.
  std::optional<unsigned> mode;
  // The side name's tag: "<name>.<tag>-" and six characters.
  std::string tag = "new";
  // An unnamed file (O_TMPFILE) where the file system makes them: it has
  // no name before Commit, so nothing of it stays however the program ends,
  // a kill included. Elsewhere the file gets its side name.
  bool unnamed = false;
};

// The one way a file is replaced whole. A new file for the exact path given
// (see ResolveTarget) is written beside it, in the same folder, under a name
// of its own ("<name>.new-" and six characters, created exclusively, the
// name cut short where it would pass the file system's 255 bytes) and
// renamed onto it by Commit once whole: its data reaches the disk before the
// rename and the folder's entry after. A write that fails (a full disk, the
// file size limit) leaves an earlier file of that name as it was, and no part
// of the new one, as the file beside goes with the object unless committed.
// A link in the path's place is replaced, never written through. A file the
// user may not write is not replaced: file() is then nullptr (errno EACCES),
// as opening it for writing would have failed; nor is anything but a regular
// file or a link (a folder, EISDIR; a named pipe, a device, EINVAL).
class FileBeside {
 public:
  explicit FileBeside(const std::string& path, const BesideOptions& options = {});
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;
  // The file, open for reading and writing; nullptr when it could not be
  // made. Commit closes it.
  FILE* file() const { return file_; }
  // Where the file lies while it has a name of its own beside the path
  // (empty for an unnamed file).
  const std::string& sidePath() const { return sidePath_; }
  // Writes out what the stream holds and brings the file's data to the disk
  // (a write error the file system reports only then comes out here). Commit
  // does it when it has not been done.
  bool Sync();
  // Syncs the file, then closes it and the folder, the file keeping its
  // name beside the path until Commit (which opens the folder again by its
  // path) or the end of the object. So any number of files can wait beside
  // their paths with none of them open. A named file only (not one made
  // unnamed); false when the sync or the close fails.
  bool Park();
  // Gives the file the path's name, replacing a file of that name (or, with
  // replace false, failing when there is one), and closes it. False when the
  // data cannot be synced or the file named; the file beside is then
  // removed and an earlier file stays as it was.
  bool Commit(bool replace = true);

 private:
  void Discard();
  std::string folderPath_, name_, sidePath_, tag_;
  int folder_ = -1;  // the path's folder, for every step by name
  bool folderSyncs_ = false;  // open for reading, so it can be synced
  FILE* file_ = nullptr;
  bool synced_ = false;
  bool parked_ = false;  // closed by Park, the folder with it
};

// Whether name has the form of the name a FileBeside gives its file beside
// target while it is written: "<target>.<tag>-" and six letters or digits,
// whatever the tag (tags hold no '.'), the target's name cut short where
// the whole would pass the file system's 255 bytes. Such a file that no
// living writer has is a side file its writer left when it was killed.
bool IsSideFileOf(const std::string& name, const std::string& target);

// Several files replaced together, as one result: each is written beside its
// path (a FileBeside) by write(i, file), synced and closed before the next
// is made (so no more than two are open, however many there are), and all
// are synced before the first takes its name. What became of the files:
struct ReplacedTogether {
  bool done = false;      // every file is in place
  bool renaming = false;  // failed at a rename: the files before `failed`
                          // are in place already, the others not
  size_t failed = 0;      // the file that failed, when not done
};
// A write that fails (write answers false) or a sync that fails leaves every
// file at the paths as it was and nothing beside them.
ReplacedTogether ReplaceFilesTogether(const std::vector<std::string>& paths,
                                      const std::function<bool(size_t, FILE*)>& write);

// Copies a file; with failIfExists an existing destination is left alone and
// the copy fails. The source is found ignoring case. The copy is a
// FileBeside of the destination with the source's permission bits, so a copy
// that fails leaves an earlier destination as it was, and a destination the
// user may not write is not replaced.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists = false);
// Appends the bytes of the file from (found ignoring case; a regular file)
// to the stream to, as far as they go. False when it cannot be read or a
// write fails.
bool CopyContent(const std::string& from, FILE* to);
// Renames a file or folder, falling back to copy and delete for a file
// across file systems. The source is found ignoring case; the destination is
// the exact name given. An existing file of that exact name is replaced (not
// when the user may not write it), or, without replaceExisting, makes the
// rename fail (checked in the same step as the rename, so nothing that
// appears meanwhile is replaced either; across file systems the copy takes
// the name the same way).
bool MoveFile(const std::string& from, const std::string& to, bool replaceExisting = true);
bool RemoveFile(const std::string& path);
// Removes a folder and everything in it. Links inside are removed, never
// followed; a link given as the folder itself is removed as a link.
bool RemoveTree(const std::string& path);
// Removes the files of a folder that match a mask (as "del folder\*.tmp").
int RemoveMatching(const std::string& pattern);
// Creates one folder (its parent must exist); true also when it exists.
bool MakeFolder(const std::string& path);
// Removes one empty folder (as RemoveDirectory); a link is never removed
// nor followed, a folder with entries is left alone.
bool RemoveEmptyFolder(const std::string& path);
// True when the path itself (its last component) is a symbolic link.
bool IsLink(const std::string& path);
// Whether path names something inside folder, at any depth (or folder
// itself), once every link, "." and ".." of both is followed: false when
// either does not exist.
bool IsInsideFolder(const std::string& path, const std::string& folder);

std::string CurrentFolder();
bool SetCurrentFolder(const std::string& path);

// Full path of the running program, and its folder with a trailing "/".
std::string ProgramPath();
std::string ProgramFolderPath();

// What stands at a path, its own name taken exactly as given and never
// followed (its folders found ignoring case, as for a file about to be
// written): nothing, a regular file, a folder, a symbolic link, or anything
// else (a FIFO, a device, a socket, or a name that cannot be looked at, such
// as one below a file). Programs read and replace regular files only: a
// FIFO would block them for ever, a link would carry the write elsewhere.
enum class EntryKind { kNone, kFile, kFolder, kLink, kOther };
EntryKind KindOf(const std::string& path);

// Whole-file helpers for binary content (the write creates or replaces the
// file of the exact name given).
bool ReadFileBytes(const std::string& path, std::string* bytes);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Makes bytes the whole content of the file, through a FileBeside: a write
// that fails leaves the old file as it was and nothing beside it. The way
// a file a user keeps is replaced; it keeps its permission bits.
bool WriteFileWhole(const std::string& path, const std::string& bytes);
// The bytes a stream opened in text mode writes for text: every LF as
// CR LF. For a text file written whole (through WriteFileWhole or a
// FileBeside).
std::string TextModeBytes(std::string_view text);

// Opens a regular file (or a link to one) for reading, in the mode given
// ("r" text, "rb" binary); nullptr for anything else, such as a folder, a
// FIFO or a device, whose content has no end or no size. A FIFO is not
// waited on: the check comes before any read.
FILE* OpenRegularFile(const std::string& path, const char* mode);
// Reads a regular file whole.
enum class ReadResult {
  kRead,     // the bytes are the file's
  kMissing,  // nothing has that name
  kRefused,  // something is there that is no regular file, or a read failed
             // or ended short of the file's size
};
ReadResult ReadRegularFile(const std::string& path, std::string* bytes);

// A write past the file size limit (RLIMIT_FSIZE) fails with EFBIG, as on a
// full disk, instead of ending the process with SIGXFSZ: every program
// calls this first, so a write it cannot make is answered like any other.
void WritesFailPastTheFileSizeLimit();

}  // namespace plat
