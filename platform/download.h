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

// Downloads url into path. The body goes to "<path>.part" first and replaces
// path only when the whole body arrived, so a failed download leaves an
// earlier file untouched. A server's error status (404, 500) is content like
// any other, as with the original API. False when the file cannot be made,
// the URL cannot be opened in any attempt, or the transfer breaks off.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options = {});

}  // namespace plat
