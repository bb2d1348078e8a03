// File and folder services in the manner of the original platform: text and
// binary open modes, sorted wildcard listings, copy, move and removal.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_fd.h"

namespace plat {

// fopen with the platform's rules: both separators are accepted. A mode
// that only reads finds the file ignoring letter case where the name does
// not exist as written; a mode that writes ("w", "a" or "+") opens or creates
// the file of the exact name given (its folders still resolved), never a
// file whose name differs in case. A mode without "b" is text mode: reading
// drops the CR of every CR LF, writing turns every LF into CR LF. With "b"
// the bytes pass unchanged.
FILE* Fopen(const std::string& path, const char* mode);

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
// ignoring case, "." and ".." left out. With filesOnly, folders (and links
// to folders) are skipped. A folder that does not exist holds nothing: its
// listing is empty. Nothing (std::nullopt) when the folder is there but
// cannot be listed, or a read of its listing fails part of the way: a
// failed listing says nothing of what the folder holds, and a caller never
// takes it for an empty folder.
std::optional<std::vector<DirEntry>> List(const std::string& pattern, bool filesOnly = true);
std::optional<std::vector<std::string>> ListNames(const std::string& pattern, bool filesOnly = true);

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

// How much of a file written whole is on the disk when the call answers.
enum class Durability {
  // A user's file (a track or contacts file, a cartridge handed over, a
  // download): its data reaches the disk before it takes its name, and
  // the folder's new entry after, so a power cut leaves the old file or the
  // whole new one, never an empty one. Its writer also removes what killed
  // writers of that name left beside it (see FileBeside).
  kSynced,
  // A file of a run's own (a tile, the progress file, a scratch file in a
  // working folder): replaced whole all the same, but written out when the
  // system sees fit; a power cut may lose it, as it loses the run.
  kUnsynced,
};

// How a FileBeside makes its file.
struct BesideOptions {
  // The new file's permission bits. Without them it takes those of the file
  // it replaces, or, where there is none (or a link stands in its place), a
  // new file's usual ones: 0666 less the umask.
  std::optional<unsigned> mode;
  // The side name's tag: "<name>.<tag>-" and the mark's characters.
  std::string tag = "new";
  Durability durability = Durability::kSynced;
  // An unnamed file (O_TMPFILE) where the file system makes them and the
  // process can name one (through /proc): it has no name before Commit, so
  // nothing of it stays however the program ends, a kill included.
  // Elsewhere (and with false, for tests of that path) the file gets its
  // side name.
  bool unnamed = true;
};

// The one way a file is written: replaced whole. A new file for the exact
// path given (see ResolveTarget) is written beside it, in the same folder,
// and takes the path's name by Commit once whole. It is unnamed
// (BesideOptions::unnamed) where the file system makes such files and /proc
// is there to name them by; else it has a side name of its own
// ("<name>.<tag>-" and the thirteen characters of the mark that proves this
// system made it, created exclusively, the name cut short where it would
// pass the file system's 255 bytes). A write that fails (a full disk, the
// file size limit) leaves an earlier file of that name as it was, and no
// part of the new one, as the file beside goes with the object unless
// committed. A link in the path's place is replaced, never written
// through. A file the user may not write is not replaced: file() is then
// nullptr (errno EACCES), as opening it for writing would have failed; nor
// is one in a shared (sticky) folder that belongs to another user, which
// the kernel lets only its owner replace (EPERM); nor anything but a
// regular file or a link (a folder, EISDIR; a named pipe, a device,
// EINVAL).
//
// The file beside is held (an advisory lock of its own, flock) while the
// object lives, and a killed writer's hold goes with it. A writer of a
// user's file (Durability::kSynced) first sweeps the folder (RemoveLeftovers):
// the side files of its path that killed writers left go, and the sets of
// files that killed ReplaceFilesTogether calls left there are put back.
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
  // Writes out what the stream holds and brings the file's data to the
  // disk, whatever the durability. False when any write so far failed (the
  // stream's error flag: a write the caller did not check counts too), or
  // the flush or the sync fails. A failure stays: every later Sync and
  // Commit answers false.
  bool Sync();
  // Gives the file the path's name, replacing a file of that name (or, with
  // replace false, failing when there is one), and closes it. The stream is
  // written out and checked as by Sync (and, with Durability::kSynced, the
  // data synced before the naming and the folder after: where the folder
  // may not be read, so cannot be synced itself, its file system is). False
  // when any step failed, now or before; the file beside is then removed
  // and an earlier file stays as it was.
  bool Commit(bool replace = true);

 private:
  bool WrittenOut(bool sync);
  void Discard();
  std::string folderPath_, name_, sidePath_, tag_;
  Durability durability_;
  FolderFd folder_;  // the path's folder, for every step by name
  int fd_ = -1;      // the file, holding its lock until it is named or gone
  FILE* file_ = nullptr;  // a stream over a second descriptor of the file
  bool failed_ = false;
};

// Whether a folder's entry is a side name a FileBeside of the file name
// given made with that tag ("<name>.<tag>-" and the characters of the mark,
// whose check code fits that name and tag; the name cut short as the side
// name needs): what a writer killed before its Commit may have left of that
// file. A name of that form without the mark ("walk.gpx.new-edited") is a
// user's. An empty tag stands for any tag (tags hold no '.'). Says nothing
// of whether a living writer still has it.
bool IsSideFileOf(const std::string& entry, const std::string& name, const std::string& tag = "new");

// What killed writers and runs may have left in a folder, for
// RemoveLeftovers. The sets of files that killed ReplaceFilesTogether calls
// left there are always put back.
struct Leftovers {
  // The side files of files of these names, of any tag ("<name>.new-...",
  // "<name>.part-...").
  std::vector<std::string> sideFilesOf;
  // The side files of files of any name (whose side names were not cut
  // short), as in a folder of a run's own files.
  bool sideFilesOfAnyName = false;
  // The folders of runs (RunFolder) of these prefixes.
  std::vector<std::string> runFolders;
};
// Removes from the folder what `what` names, where the name carries the
// mark that proves this system made it (a name's form alone is no proof),
// and it is of the kind expected (a regular file with one name, or a
// folder; never a link), of the effective user, and held by no living
// writer or run; puts back every set of files a killed call left there.
// What cannot be told stays, and so does everything in a folder that
// cannot be listed. One listing of the folder, however many kinds are
// asked for; the number of entries removed.
int RemoveLeftovers(const std::string& folder, const Leftovers& what);

// Brings everything written on the file system that holds path to the disk
// (syncfs): one wait for many files, where a sync of each would cost a wait
// each. False when the path cannot be opened or a write-back failed (a
// file written since the last sync may not be whole on the disk).
bool SyncFileSystemOf(const std::string& path);

// Makes bytes the whole content of the file, through a FileBeside: a write
// that fails leaves the old file as it was and nothing beside it. A file
// that is there keeps its permission bits.
bool WriteFileWhole(const std::string& path, const std::string& bytes,
                    Durability durability = Durability::kSynced);

// Copies a file; with failIfExists an existing destination is left alone and
// the copy fails. The source is found ignoring case. The copy is a
// FileBeside of the destination with the source's permission bits, so a copy
// that fails leaves an earlier destination as it was, and a destination the
// user may not write is not replaced. A copy holds exactly the bytes the
// source held when it was opened: one whose reads end before them, or find
// more, fails.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists = false);
// Appends the bytes of the file from (found ignoring case; a regular file)
// to the stream to: exactly the bytes it held when it was opened. False when
// it cannot be read, its reads end before its size or find more, or a write
// fails.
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
// Removes the files of a folder that match a mask (as "del folder\*.tmp");
// the number removed, -1 when the folder cannot be listed.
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

// Reads a file whole, in binary (found ignoring case).
bool ReadFileBytes(const std::string& path, std::string* bytes);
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

// An open file read and changed in place at offsets of its own, through
// its descriptor and past the stream's buffer (a device track file that an
// append extends, a file read a piece at a time). A read or write takes
// the whole range or fails: false when the system refuses, or the file
// ends before the range read.
bool ReadAt(FILE* file, uint64_t offset, void* buffer, size_t n);
bool WriteAt(FILE* file, uint64_t offset, const void* bytes, size_t n);
// The size the file has on the disk now; nothing when it cannot be told.
std::optional<uint64_t> SizeOf(FILE* file);
// Cuts the file to size bytes (or lengthens it with zeros).
bool CutTo(FILE* file, uint64_t size);
// Brings what was written to the file onto the disk.
bool SyncData(FILE* file);

// A write past the file size limit (RLIMIT_FSIZE) fails with EFBIG, as on a
// full disk, instead of ending the process with SIGXFSZ: every program
// calls this first, so a write it cannot make is answered like any other.
void WritesFailPastTheFileSizeLimit();

}  // namespace plat
