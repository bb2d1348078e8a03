#include "platform/download.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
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
  CURL* curl = nullptr;
  FILE* file = nullptr;
  size_t received = 0;
  bool writeFailed = false;
};

// Only a successful answer's body is the file; a redirection's body is read
// and dropped. (Error statuses end the request before their body.)
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return n;
  if (n == 0) return 0;
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeFailed = true;
    return 0;
  }
  sink->received += n;
  return n;
}

// libcurl calls this before it looks a host up itself, which its resolver
// does in a thread of its own. Every host name was looked up already and
// handed over resolved, so only an IP address literal, which libcurl turns
// into an address in place, may get here; any other lookup is refused (the
// request then fails as a name that cannot be resolved).
int RefuseOwnLookup(void*, void*, void* user) {
  const bool* addressLiteral = static_cast<const bool*>(user);
  return *addressLiteral ? 0 : 1;
}

// The parts of a URL that decide where a request goes, as libcurl reads them.
struct Destination {
  std::string host;  // an IPv6 literal keeps its brackets
  std::string port;
  bool addressLiteral = false;
};

// Empty when the part is missing or cannot be given. A failed conversion
// (a host name that has no ASCII form) may still hand back a text, which is
// freed as well.
std::string UrlPart(CURLU* parts, CURLUPart what, unsigned flags) {
  char* text = nullptr;
  const bool ok = curl_url_get(parts, what, &text, flags) == CURLUE_OK;
  std::string out = ok && text ? text : "";
  curl_free(text);
  return out;
}

// False for a URL libcurl cannot read, or one of another scheme.
bool ReadDestination(const std::string& url, Destination* to) {
  CURLU* parts = curl_url();
  if (!parts) return false;
  bool ok = curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  const std::string scheme = ok ? UrlPart(parts, CURLUPART_SCHEME, 0) : "";
  // A host name in other letters than ASCII is looked up in its ASCII form,
  // the form libcurl connects to.
  to->host = ok ? UrlPart(parts, CURLUPART_HOST, CURLU_PUNYCODE) : "";
  to->port = ok ? UrlPart(parts, CURLUPART_PORT, CURLU_DEFAULT_PORT) : "";
  curl_url_cleanup(parts);
  if (!ok || (scheme != "http" && scheme != "https") || to->host.empty() || to->port.empty()) return false;
  in_addr v4;
  to->addressLiteral = to->host[0] == '[' || ::inet_pton(AF_INET, to->host.c_str(), &v4) == 1;
  return true;
}

// The resolved entry libcurl takes for host:port, "host:port:addr,addr".
std::string ResolvedEntry(const Destination& to, const std::vector<std::string>& addresses) {
  std::string entry = to.host + ":" + to.port + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i) entry += ',';
    const bool v6 = addresses[i].find(':') != std::string::npos;
    entry += v6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return entry;
}

enum class RequestEnd {
  Body,        // a successful answer: the body is in the file
  Redirected,  // an answer that sends the download elsewhere
  NotOpened,   // no answer (no connection, a name not found, nothing said): worth another attempt
  Failed,      // an error status, a body that broke off, a refused protocol
};

// One request, to url only: its host is looked up here and handed to
// libcurl resolved. The next URL of a redirection goes to *next.
RequestEnd Request(CURL* curl, const std::string& url, Sink& sink, const DownloadOptions& options,
                   bool* addressLiteral, std::string* next) {
  Destination to;
  if (!ReadDestination(url, &to)) return RequestEnd::Failed;
  *addressLiteral = to.addressLiteral;
  curl_slist* resolved = nullptr;
  if (!to.addressLiteral) {
    const std::vector<std::string> addresses = options.lookUp ? options.lookUp(to.host) : LookUpHost(to.host);
    if (addresses.empty()) return RequestEnd::NotOpened;
    resolved = curl_slist_append(nullptr, ResolvedEntry(to, addresses).c_str());
    if (!resolved) return RequestEnd::Failed;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
  curl_slist_free_all(resolved);

  if (rc != CURLE_OK) {
    // A URL that could not be opened is tried again; an error status, a
    // transfer that broke off after its body began, a body that could not
    // be written, or a protocol that is no download, is a failed download.
    if (rc == CURLE_HTTP_RETURNED_ERROR || rc == CURLE_UNSUPPORTED_PROTOCOL || sink.received > 0 ||
        sink.writeFailed)
      return RequestEnd::Failed;
    return RequestEnd::NotOpened;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status <= 299) return RequestEnd::Body;
  char* location = nullptr;
  if (status >= 300 && status <= 399 && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location) {
    *next = location;
    return RequestEnd::Redirected;
  }
  return RequestEnd::Failed;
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

std::vector<std::string> LookUpHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (a->ai_family == AF_INET)
      address = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    else if (a->ai_family == AF_INET6)
      address = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (!address || !::inet_ntop(a->ai_family, address, text, sizeof text)) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
  }
  ::freeaddrinfo(found);
  return addresses;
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
      sink.curl = curl;
      bool addressLiteral = false;
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
      curl_easy_setopt(curl, CURLOPT_USERAGENT, " ");
      curl_easy_setopt(curl, CURLOPT_PROXY, "");  // direct, whatever the environment says
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.stallSeconds);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
      curl_easy_setopt(curl, CURLOPT_RESOLVER_START_FUNCTION, RefuseOwnLookup);
      curl_easy_setopt(curl, CURLOPT_RESOLVER_START_DATA, &addressLiteral);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
      bool failed = false;
      for (int attempt = 0; attempt < options.openAttempts && !done && !failed; ++attempt) {
        // Each attempt starts again from the URL given, following its
        // redirections one request at a time.
        std::string current = url;
        for (int redirections = 0;; ++redirections) {
          std::string next;
          const RequestEnd end = Request(curl, current, sink, options, &addressLiteral, &next);
          if (end == RequestEnd::Body) {
            done = true;
          } else if (end == RequestEnd::Redirected && redirections < kMaxRedirections) {
            current = next;
            continue;
          } else if (end != RequestEnd::NotOpened) {
            failed = true;
          }
          break;
        }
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
