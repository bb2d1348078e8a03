#include "platform/download.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace plat {
namespace {

// The protocols a download may use, for the URL and for every redirection.
constexpr char kProtocols[] = "http,https";

// ---- the file the body goes to

// Every signal that can be held is held for the scope: the steps that give
// a file its name, or record or drop the name of a part file, run whole
// before a signal that would end the program is delivered.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

// The named part file while it exists, for the signal handler below (one
// download at a time in a process).
char namedPart[PATH_MAX];
volatile sig_atomic_t partNamed = 0;

// Removes the named part file, then lets the signal end the program as it
// would have: SA_RESETHAND put the default action back, and the signal
// raised again is delivered with it once the handler returns.
void RemovePartAndEnd(int signal) {
  if (partNamed) ::unlink(namedPart);
  ::raise(signal);
}

// True for a signal whose default action ends the program.
bool EndsTheProgram(int signal) {
  switch (signal) {
    case SIGKILL: case SIGSTOP: case SIGCHLD: case SIGCONT: case SIGTSTP:
    case SIGTTIN: case SIGTTOU: case SIGURG: case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// While a named part file may exist: RemovePartAndEnd handles every signal
// that would end the program and that the program leaves at its default
// action (its own handlers, and signals it ignores, stay as they are). The
// earlier actions come back at the end of the scope.
class PartFileSignals {
 public:
  PartFileSignals() {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction old {};
      if (!EndsTheProgram(signal) || ::sigaction(signal, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = RemovePartAndEnd;
      ::sigfillset(&handler.sa_mask);
      handler.sa_flags = SA_RESETHAND;
      if (::sigaction(signal, &handler, nullptr) == 0) replaced_.push_back({signal, old});
    }
  }
  ~PartFileSignals() {
    for (const auto& [signal, old] : replaced_) ::sigaction(signal, &old, nullptr);
  }
  PartFileSignals(const PartFileSignals&) = delete;
  PartFileSignals& operator=(const PartFileSignals&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> replaced_;
};

// The file the body is written to: the platform's file beside the target
// (FileBeside), unnamed (O_TMPFILE) where the file system makes them, so
// nothing but Commit ever gives it a name and it leaves nothing behind
// however the program ends. Else a named part file ("<name>.part-" and the
// characters of the mark), removed when the download ends without Commit
// and when a signal ends the program (see PartFileSignals); only a SIGKILL
// leaves it, for the next download of that name to remove.
// Every write keeps the file system's margin free.
class BodyFile {
 public:
  ~BodyFile() {
    HeldSignals hold;
    file_.reset();
    partNamed = 0;
  }

  // False when the target names no file, may not be replaced, or no file
  // can be made beside it.
  bool Open(const std::string& path, bool unnamed, unsigned long long margin) {
    margin_ = margin;
    BesideOptions options;
    options.tag = "part";
    options.unnamed = unnamed;
    // The part file's name is recorded for the signal handlers, and they
    // are set, before any signal can end the program.
    HeldSignals hold;
    file_.emplace(path, options);
    if (!file_->file()) return false;
    const std::string& part = file_->sidePath();
    if (part.empty()) return true;
    if (part.size() >= sizeof namedPart) return false;
    signals_.emplace();
    std::memcpy(namedPart, part.c_str(), part.size() + 1);
    partNamed = 1;
    return true;
  }

  // False when the bytes cannot be written, or would leave the file system
  // less free space than the margin.
  bool Write(const char* data, size_t size) {
    const int fd = fileno(file_->file());
    struct statvfs space;
    if (::fstatvfs(fd, &space) != 0 ||
        static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < margin_ + size)
      return false;
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Gives the whole body the target's name, replacing a file of that name
  // in one step. False when it cannot; the target is then as it was and the
  // body goes with this object. The body reaches the disk first, so a write
  // error the file system reports only then fails the download; the naming
  // runs with signals held.
  bool Commit() {
    if (!file_->Sync()) return false;
    HeldSignals hold;
    const bool ok = file_->Commit();
    partNamed = 0;
    return ok;
  }

 private:
  std::optional<FileBeside> file_;
  unsigned long long margin_ = 0;
  std::optional<PartFileSignals> signals_;
};

// ---- the transfer

// Whether a download keeps above the floor: the bytes of the body received
// over the last window, from marks of (time, bytes so far) taken at most
// every sixteenth of the window. The clock runs from the download's start
// over every request it makes (attempts, heads and redirections alike), so
// a chain of slow answers is held to the floor as one slow body is.
class Floor {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Floor(long windowSeconds) : window_(std::chrono::seconds(windowSeconds)) {
    marks_.push_back({Clock::now(), 0});
  }

  // False once the body received over a span of at least the window (and at
  // most the window and a mark's interval) is less than the floor's share;
  // then false for good.
  bool Keeps(curl_off_t bytes) {
    if (broken_) return false;
    const Clock::time_point now = Clock::now();
    if (now - marks_.back().at >= window_ / 16) marks_.push_back({now, bytes});
    // The oldest mark kept is the newest one at least a window old.
    while (marks_.size() > 1 && marks_[1].at <= now - window_) marks_.pop_front();
    if (marks_.front().at > now - window_) return true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(window_).count();
    broken_ = bytes - marks_.front().bytes < static_cast<curl_off_t>(kFloorBytesPerSecond) * seconds;
    return !broken_;
  }

  // The download fell below the floor.
  bool Broken() const { return broken_; }

 private:
  struct Mark {
    Clock::time_point at;
    curl_off_t bytes;
  };
  Clock::duration window_;
  std::deque<Mark> marks_;
  bool broken_ = false;
};

struct Sink {
  CURL* curl = nullptr;
  BodyFile* file = nullptr;
  Floor* floor = nullptr;
  size_t received = 0;       // bytes of the body, over the whole download
  bool writeFailed = false;
  bool headEnded = false;    // this request stopped at the end of its head
  std::string location;      // this request's Location header
};

long Status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Every line of an answer's head comes here. At the blank line that ends
// the head of anything but a successful answer (an informational 1xx head
// is followed by the real one), the request stops, so the body of a
// redirection or of an error page is never read, however long it is. The
// first Location header of a redirection is kept for the next request.
size_t ReadHeadLine(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const long status = Status(sink->curl);
  if (line.empty()) {
    if (status < 300) return n;
    sink->headEnded = true;
    return 0;
  }
  constexpr std::string_view kLocation = "location:";
  if (status >= 300 && status <= 399 && sink->location.empty() && line.size() > kLocation.size() &&
      EqualNoCase(std::string(line.substr(0, kLocation.size())), std::string(kLocation))) {
    line.remove_prefix(kLocation.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    sink->location = line;
  }
  return n;
}

// Only a successful answer's body is the file (the head of any other ends
// its request before the body).
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  const long status = Status(sink->curl);
  if (status < 200 || status > 299) return 0;
  if (!sink->file->Write(data, n)) {
    sink->writeFailed = true;
    return 0;
  }
  sink->received += n;
  return n;
}

// libcurl's progress report, at least once a second while a request runs:
// a download below the floor stops. Its body is what counts, over every
// request so far (only a successful answer's body is ever read).
int CheckFloor(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Sink* sink = static_cast<Sink*>(user);
  return sink->floor->Keeps(static_cast<curl_off_t>(sink->received)) ? 0 : 1;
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

// The URL a redirection's Location leads to, read against the URL that was
// asked for (a relative place keeps its scheme and host), as libcurl reads
// it when it follows a redirection itself; empty when it is no URL.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  CURLU* parts = curl_url();
  if (!parts) return "";
  const bool ok = curl_url_set(parts, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                  curl_url_set(parts, CURLUPART_URL, location.c_str(),
                               CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK;
  std::string url = ok ? UrlPart(parts, CURLUPART_URL, 0) : "";
  curl_url_cleanup(parts);
  return url;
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
  sink.headEnded = false;
  sink.location.clear();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
  curl_slist_free_all(resolved);

  const long status = Status(curl);
  if (sink.headEnded) {
    // The whole head of an answer that is no success: a redirection with a
    // place to go leads on, anything else fails.
    if (status < 300 || status > 399 || sink.location.empty()) return RequestEnd::Failed;
    *next = ResolveLocation(url, sink.location);
    return next->empty() ? RequestEnd::Failed : RequestEnd::Redirected;
  }
  if (rc != CURLE_OK) {
    // A URL that could not be opened (no connection, no answer, an answer
    // below the floor before its body) is tried again; an error status, a
    // transfer that broke off or fell below the floor after its body began,
    // a body that could not be written, or a protocol that is no download,
    // is a failed download.
    if (rc == CURLE_HTTP_RETURNED_ERROR || rc == CURLE_UNSUPPORTED_PROTOCOL || sink.received > 0 ||
        sink.writeFailed)
      return RequestEnd::Failed;
    return RequestEnd::NotOpened;
  }
  return status >= 200 && status <= 299 ? RequestEnd::Body : RequestEnd::Failed;
}

bool InitCurlOnce() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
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
  Destination first;
  if (!IsHttpUrl(url) || !ReadDestination(url, &first)) return false;
  BodyFile file;
  if (!file.Open(path, options.unnamedFile, options.freeSpaceMargin)) return false;
  Floor floor(options.floorWindowSeconds);
  Sink sink;
  sink.file = &file;
  sink.floor = &floor;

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
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.floorWindowSeconds);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckFloor);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
      curl_easy_setopt(curl, CURLOPT_RESOLVER_START_FUNCTION, RefuseOwnLookup);
      curl_easy_setopt(curl, CURLOPT_RESOLVER_START_DATA, &addressLiteral);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeadLine);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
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
          } else if (end == RequestEnd::Redirected && redirections < kMaxRedirections && !floor.Broken()) {
            current = next;
            continue;
          } else if (end != RequestEnd::NotOpened || floor.Broken()) {
            // Below the floor, the download is over: another attempt
            // would start below it.
            failed = true;
          }
          break;
        }
      }
      curl_easy_cleanup(curl);
    }
  }
  // The body takes the exact target's name only when it is whole; otherwise
  // it goes with the file object.
  return done && file.Commit();
}

}  // namespace plat
