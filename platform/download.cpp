#include "platform/download.h"

#include <cstdio>
#include <curl/curl.h>

#include "platform/files.h"

namespace plat {
namespace {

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

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadOptions& options) {
  std::string part = path + ".part";
  UniqueFile file = OpenFile(part, "wb");
  if (!file) return false;
  Sink sink;
  sink.file = file.get();

  bool done = false;
  if (InitCurlOnce()) {
    CURL* curl = nullptr;
    for (int i = 0; i < options.sessionAttempts && !curl; ++i) curl = curl_easy_init();
    if (curl) {
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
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
        // broke off after its body began is a failed download.
        if (sink.received > 0 || sink.writeFailed) break;
      }
      curl_easy_cleanup(curl);
    }
  }
  bool closed = std::fclose(file.release()) == 0;
  if (done && closed && MoveFile(part, path)) return true;
  RemoveFile(part);
  return false;
}

}  // namespace plat
