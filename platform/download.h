// A one-shot download of a URL into a file through libcurl, in the way of the
// original Internet API: a session with a blank agent text and no proxy,
// several attempts to open the URL, then the body read into the file.
#pragma once
#include <string>

namespace plat {

struct DownloadOptions {
  int sessionAttempts = 3;  // attempts to open a session
  int openAttempts = 3;     // attempts to open the URL within a session
};

// Downloads url into path. Only "http://" and "https://" URLs are
// downloads, and a redirection may lead only to another of them; a "file://"
// or any other URL fails without touching anything. The body goes to a new
// file of its own beside path first ("<name>.part-" and six characters,
// created exclusively) and replaces path only when the whole body arrived, so
// a failed download leaves an earlier file untouched. The file written is
// the one of the exact name given, never one whose name differs only in case.
// A server's error status (404, 500) is content like any other, as with the
// original API. False when the URL is not an http or https URL, the file
// cannot be made, the URL cannot be opened in any attempt, or the transfer
// breaks off.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options = {});

// True for a URL starting with "http://" or "https://" (ignoring case).
bool IsHttpUrl(const std::string& url);

}  // namespace plat
