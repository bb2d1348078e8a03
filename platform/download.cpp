#include "platform/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <curl/curl.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace plat {
namespace {

// The protocols a download may use, for the URL and for every redirection.
constexpr char kProtocols[] = "http,https";

struct Sink {
  FILE* file = nullptr;
  size_t received = 0;
  bool writeFailed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (n == 0) return 0;
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeFailed = true;
    return 0;
  }
  sink->received += n;
  return n;
}

bool InitCurlOnce() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Creates a new file beside target for the body, exclusively, so it never
// replaces anything already there; its name on disk in *name. Made with the
// usual permissions of a new file (0666 less the umask).
UniqueFile CreatePartFile(const std::string& target, std::string* name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  const std::string base = ResolveTarget(target) + ".part-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base;
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      ::close(fd);
      ::unlink(candidate.c_str());
      return nullptr;
    }
    *name = candidate;
    return UniqueFile(f);
  }
  return nullptr;
}

}  // namespace

bool IsHttpUrl(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    std::string s = scheme;
    if (url.size() >= s.size() && EqualNoCase(url.substr(0, s.size()), s)) return true;
  }
  return false;
}

bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options) {
  if (!IsHttpUrl(url)) return false;
  std::string part;
  UniqueFile file = CreatePartFile(path, &part);
  if (!file) return false;
  Sink sink;
  sink.file = file.get();

  bool done = false;
  if (InitCurlOnce()) {
    CURL* curl = nullptr;
    for (int i = 0; i < options.sessionAttempts && !curl; ++i) curl = curl_easy_init();
    if (curl) {
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
      curl_easy_setopt(curl, CURLOPT_USERAGENT, " ");
      curl_easy_setopt(curl, CURLOPT_PROXY, "");  // direct, whatever the environment says
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
      for (int attempt = 0; attempt < options.openAttempts; ++attempt) {
        CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_OK) {
          done = true;
          break;
        }
        // A URL that could not be opened is tried again; a transfer that
        // broke off after its body began, or a redirection to a protocol
        // that is no download, is a failed download.
        if (sink.received > 0 || sink.writeFailed || rc == CURLE_UNSUPPORTED_PROTOCOL) break;
      }
      curl_easy_cleanup(curl);
    }
  }
  bool closed = std::fclose(file.release()) == 0;
  // The part file's name is exact: renamed onto the exact target, or removed
  // by that name (never a file found ignoring case).
  if (done && closed && MoveFile(part, path)) return true;
  ::unlink(part.c_str());
  return false;
}

}  // namespace plat
