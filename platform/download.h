// A one-shot download of a URL into a file through libcurl, in the way of the
// original Internet API: a session with a blank agent text and no proxy,
// several attempts to open the URL, then the body read into the file.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace plat {

// The floor a download must keep above: at least kFloorBytesPerSecond of
// the body on average over every span of kFloorWindowSeconds, from the
// download's start to its end (waiting for an answer, a redirection's head
// and another attempt count as spans without bytes). 1 KiB a second is a fifth of
// the slowest mobile data link still in use (GPRS, some 5 KiB a second),
// and a body slower than that has stalled in all but name: a 10 MB file at
// that pace takes close to three hours. A minute is long enough that a link
// that stops for a moment and resumes is not given up. A server that sends
// nothing, or a byte a second, would otherwise hold the download for ever.
constexpr long kFloorBytesPerSecond = 1024;
constexpr long kFloorWindowSeconds = 60;

// The free space a download leaves its file system: a body that would take
// the disk's free space below it ends the download. 64 MiB is what the
// system and the programs around it need to go on writing (settings, logs,
// a track file, a cartridge's working files) and little beside a disk of
// today. A body that keeps above the floor without end (a stream, or a
// server that never ends its answer) is thus bounded by the disk.
constexpr unsigned long long kFreeSpaceMargin = 64ull << 20;

// The redirections followed from one URL before the download gives up.
constexpr int kMaxRedirections = 30;

// Looks a host name up in the calling thread: its addresses as numeric
// texts ("192.0.2.1", "2001:db8::1"), none when the name is unknown.
using HostLookup = std::function<std::vector<std::string>(const std::string& host)>;

// The system's resolver (getaddrinfo), run in the calling thread.
std::vector<std::string> LookUpHost(const std::string& host);

struct DownloadOptions {
  int sessionAttempts = 3;  // attempts to open a session
  int openAttempts = 3;     // attempts to open the URL within a session
  // The span of the floor, and the time a connection may take to open
  // (seconds); tests shorten it.
  long floorWindowSeconds = kFloorWindowSeconds;
  // The free space the download leaves (bytes); tests set their own.
  unsigned long long freeSpaceMargin = kFreeSpaceMargin;
  // The body goes to an unnamed file in the target's folder where the file
  // system makes them; false uses the named part file of file systems that
  // do not (for tests of that path).
  bool unnamedFile = true;
  // Where host names are looked up; tests put their own table here.
  HostLookup lookUp = LookUpHost;
};

// Downloads url into path. Only "http://" and "https://" URLs are
// downloads, and a redirection may lead only to another of them; a "file://"
// or any other URL fails without touching anything. Only a successful answer
// (status 2xx) is the file: an error status (404, 500) fails the download,
// and a redirection is followed as soon as its head is in, its body never
// read. A download that falls below the floor (kFloorBytesPerSecond over
// options.floorWindowSeconds), over all its requests, fails at once, with
// no further attempt; so does a body that would leave its file system less
// free space than options.freeSpaceMargin.
//
// The file written is the one of the exact name given, never one whose name
// differs only in case, and it is replaced only whole, as every file is
// (FileBeside): it keeps its permission bits, and one the user may not
// write fails the download before any request. The body goes first to an
// unnamed file in the same folder (O_TMPFILE), which takes the name only
// once the whole body is in and is gone with the program however it ends, a
// kill included. On a file system without unnamed files (or without /proc
// to name one by) it goes to a named part file beside path ("<name>.part-"
// and the characters of the mark that proves this system made it, created
// exclusively), removed when the download ends and when a signal that can
// be caught ends the program meanwhile; one a SIGKILL left goes with the
// next download of that name (FileBeside). So a failed download leaves an
// earlier file untouched and no part file behind.
//
// No thread is started: libcurl's resolver would look names up in a thread
// of its own, so every host name (of the URL and of each redirection) is
// looked up here, in the calling thread, and handed to libcurl resolved, and
// a lookup libcurl would still start on its own is refused. Redirections are
// followed here, one request at a time, for that reason. One download runs
// at a time in a process (the named part file's signal handlers are the
// process's).
//
// False when the URL is not an http or https URL, the file cannot be made,
// the disk keeps less than the margin free,
// the URL cannot be opened in any attempt, the server answers with an error
// status or redirects too often, the transfer breaks off or falls below the
// floor, or the file cannot be written or named.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options = {});

// True for a URL starting with "http://" or "https://" (ignoring case).
bool IsHttpUrl(const std::string& url);

}  // namespace plat
