// A one-shot download of a URL into a file through libcurl, in the way of the
// original Internet API: a session with a blank agent text and no proxy,
// several attempts to open the URL, then the body read into the file.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace plat {

// A transfer that receives nothing for this many seconds (while connecting,
// waiting for the answer or reading the body) breaks off: a server that
// stops sending would otherwise hold the download for ever.
constexpr long kStallSeconds = 60;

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
  long stallSeconds = kStallSeconds;
  // Where host names are looked up; tests put their own table here.
  HostLookup lookUp = LookUpHost;
};

// Downloads url into path. Only "http://" and "https://" URLs are
// downloads, and a redirection may lead only to another of them; a "file://"
// or any other URL fails without touching anything. The body goes to a new
// file of its own beside path first ("<name>.part-" and six characters,
// created exclusively) and replaces path only when the whole body arrived, so
// a failed download leaves an earlier file untouched and no part file
// behind. The file written is the one of the exact name given, never one
// whose name differs only in case. Only a successful answer (status 2xx) is
// the file: an error status (404, 500) fails the download, as does a
// transfer that receives nothing for options.stallSeconds.
//
// No thread is started: libcurl's resolver would look names up in a thread
// of its own, so every host name (of the URL and of each redirection) is
// looked up here, in the calling thread, and handed to libcurl resolved, and
// a lookup libcurl would still start on its own is refused. Redirections are
// followed here, one request at a time, for that reason.
//
// False when the URL is not an http or https URL, the file cannot be made,
// the URL cannot be opened in any attempt, the server answers with an error
// status or redirects too often, or the transfer breaks off or stalls.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options = {});

// True for a URL starting with "http://" or "https://" (ignoring case).
bool IsHttpUrl(const std::string& url);

}  // namespace plat
