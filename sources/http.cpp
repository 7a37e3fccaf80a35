#include "http.h"

// libcurl is opened when a check first runs, never linked: the module must load (and play) on a
// machine without it. Its header gives the types and constants only.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "identity.h"
#include "os/openurl.h"
#include "synth.h"

namespace http {

namespace {

// The calls we make, from one loaded copy of the library.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

template <class F>
bool bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

// Opens one library by name and takes its calls; null when it is missing or lacks any of them.
// A library once opened stays open for the life of the process: libcurl and its TLS library
// register process-wide state that an unload would leave dangling.
const Curl* openCurl(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Curl>> opened;
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = opened.find(name); it != opened.end()) return it->second.get();
  void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;  // not cached: it may be installed later
  auto c = std::make_unique<Curl>();
  const bool ok = bind(lib, "curl_global_init", c->global_init) && bind(lib, "curl_url", c->url) &&
                  bind(lib, "curl_url_set", c->url_set) && bind(lib, "curl_url_get", c->url_get) &&
                  bind(lib, "curl_url_cleanup", c->url_cleanup) && bind(lib, "curl_free", c->free) &&
                  bind(lib, "curl_easy_init", c->easy_init) &&
                  bind(lib, "curl_easy_setopt", c->easy_setopt) &&
                  bind(lib, "curl_easy_perform", c->easy_perform) &&
                  bind(lib, "curl_easy_getinfo", c->easy_getinfo) &&
                  bind(lib, "curl_easy_cleanup", c->easy_cleanup) &&
                  bind(lib, "curl_easy_strerror", c->easy_strerror) &&
                  c->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ok) {
    dlclose(lib);
    return nullptr;
  }
  return (opened[name] = std::move(c)).get();
}

// The first of the names that opens.
const Curl* findCurl(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (const Curl* c = openCurl(n)) return c;
  return nullptr;
}

struct UrlDeleter {
  const Curl* curl;
  void operator()(CURLU* u) const { curl->url_cleanup(u); }
};
struct EasyDeleter {
  const Curl* curl;
  void operator()(CURL* c) const { curl->easy_cleanup(c); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Parses the address the way the transfer will use it; null when curl cannot read it.
UrlHandle parseURL(const Curl& curl, const std::string& url) {
  UrlHandle u(curl.url(), UrlDeleter{&curl});
  if (!u) return UrlHandle(nullptr, UrlDeleter{&curl});
  if (curl.url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return UrlHandle(nullptr, UrlDeleter{&curl});
  return u;
}

std::string urlPart(const Curl& curl, CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl.url_get(u, part, &raw, 0) != CURLUE_OK || !raw) return {};
  struct Free {
    const Curl* curl;
    void operator()(char* p) const { curl->free(p); }
  };
  const std::unique_ptr<char, Free> text(raw, Free{&curl});
  return text.get();
}

bool isAllowed(const Curl& curl, CURLU* u, bool allowLoopbackHttp, bool* plainHttp) {
  const std::string scheme = urlPart(curl, u, CURLUPART_SCHEME);
  const std::string host = urlPart(curl, u, CURLUPART_HOST);
  if (host.empty()) return false;
  *plainHttp = scheme == "http";
  if (scheme == "https") return true;
  // Only literal loopback addresses: a name could be made to resolve anywhere.
  return *plainHttp && allowLoopbackHttp && (host == "127.0.0.1" || host == "[::1]");
}

struct Sink {
  std::string* body;
  size_t limit;
  bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;  // curl guarantees size == 1
  const size_t room = sink->limit - sink->body->size();
  try {
    if (n > room) {
      sink->body->append(data, room);
      sink->overflow = true;
      return 0;  // ends the transfer with a write error
    }
    sink->body->append(data, n);
  } catch (...) {
    return 0;  // never let an exception cross curl
  }
  return n;
}

}  // namespace

bool isAllowedURL(const std::string& url, bool allowLoopbackHttp) {
  const Curl* curl = findCurl(Options().libraries);
  if (!curl) return false;
  UrlHandle u = parseURL(*curl, url);
  bool plain = false;
  return u && isAllowed(*curl, u.get(), allowLoopbackHttp, &plain);
}

Response get(const std::string& url, const Options& options) {
  Response r;
  const Curl* curl = findCurl(options.libraries);
  if (!curl) {
    r.error = "libcurl is not installed";
    return r;
  }
  UrlHandle u = parseURL(*curl, url);
  bool plain = false;
  if (!u || !isAllowed(*curl, u.get(), options.allowLoopbackHttp, &plain)) {
    r.error = "address refused";
    return r;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init(), EasyDeleter{curl});
  if (!easy) {
    r.error = "cannot create a transfer";
    return r;
  }
  CURL* c = easy.get();
  Sink sink{&r.body, options.maxBodyBytes};
  char errorBuffer[CURL_ERROR_SIZE] = {};

  bool ok = curl->easy_setopt(c, CURLOPT_CURLU, u.get()) == CURLE_OK;
  // Each option with the exact type curl reads for it (it takes them through varargs).
  auto set = [&](CURLoption o, auto v) { ok = ok && curl->easy_setopt(c, o, v) == CURLE_OK; };
  set(CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  set(CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
  set(CURLOPT_NOSIGNAL, 1L);  // no SIGALRM inside a host process
  set(CURLOPT_NOPROXY, "127.0.0.1,::1,localhost");
  set(CURLOPT_USERAGENT, identity::kUserAgent);
  set(CURLOPT_WRITEFUNCTION, &writeBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  set(CURLOPT_ERRORBUFFER, static_cast<char*>(errorBuffer));
  if (!ok) {
    r.error = "cannot set up the transfer";
    return r;
  }

  const CURLcode rc = curl->easy_perform(c);
  long status = 0;
  if (curl->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) r.status = status;
  r.complete = rc == CURLE_OK;
  if (sink.overflow)
    r.error = "answer too long";
  else if (rc != CURLE_OK)
    r.error = errorBuffer[0] ? errorBuffer : curl->easy_strerror(rc);
  return r;
}

VersionAnswer parseVersionAnswer(std::string_view body) {
  VersionAnswer a;
  if (body.find('<') != std::string_view::npos) {
    a.kind = VersionAnswer::kWebPage;
    return a;
  }
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  size_t i = 0;
  while (i < body.size() && blank(body[i])) ++i;
  const size_t start = i;
  while (i < body.size() && digit(body[i])) ++i;
  const size_t digits = i - start;
  // Nine digits fit an int; a leading zero would shift the version's digits.
  if (digits == 0 || digits > 9 || (digits > 1 && body[start] == '0')) return a;
  for (size_t j = i; j < body.size(); ++j)
    if (!blank(body[j])) return a;

  int n = 0;
  for (size_t j = start; j < i; ++j) n = n * 10 + (body[j] - '0');
  const std::string_view d = body.substr(start);
  a.kind = VersionAnswer::kNumber;
  a.number = n;
  if (digits >= 3) {
    a.shown.reserve(d.size() + 2);
    a.shown += d[0];
    a.shown += '.';
    a.shown += d[1];
    a.shown += '.';
    a.shown += d.substr(d[2] == '0' ? 3 : 2);
  } else {
    a.shown = d;
  }
  return a;
}

}  // namespace http

// ---- update check ----

int Synth::ShowMessageBox(const char*, const char*, int kind) {
  // Without an editor nobody can answer: a question counts as declined.
  return kind == kMessageBoxYesNo ? kAnswerNo : kAnswerOK;
}

bool Synth::OpenURL(const char* url) { return os::OpenURL(url); }

int Synth::checkVersionAgainstWeb() {
  static constexpr const char* kCaption = "Check Online for Update";
  const std::string errorText = "An error occurred while contacting " + updateService.domain + ".";
  auto showError = [&] { ShowMessageBox(errorText.c_str(), kCaption, kMessageBoxOK); };
  try {
    http::Options options;
    options.connectTimeoutMs = updateService.connectTimeoutMs;
    options.totalTimeoutMs = updateService.totalTimeoutMs;
    options.allowLoopbackHttp = updateService.allowLoopbackHttp;
    options.libraries = updateService.curlLibraries;
    const http::Response r =
        http::get(updateService.versionServer + "/music/version/?file=velkaris", options);

    if (r.body.empty()) {
      showError();
      return kUpdateNoAnswer;
    }
    // Part of an answer is no answer: a number cut short by a broken or timed-out transfer would
    // be read as another version ("110" of "1106" as up to date).
    if (!r.complete) {
      showError();
      return kUpdateReadError;
    }
    const http::VersionAnswer answer = http::parseVersionAnswer(r.body);
    if (answer.kind == http::VersionAnswer::kWebPage) {
      const std::string text = "Invalid call to " + updateService.domain + ".";
      ShowMessageBox(text.c_str(), kCaption, kMessageBoxOK);
      return kUpdateWebPage;
    }
    // Anything but a number in a successful answer would only be a guess: a 404 that happens to
    // start with digits must not offer a download, nor may garbage read as "up to date".
    if (answer.kind != http::VersionAnswer::kNumber || r.status != 200) {
      showError();
      return kUpdateMalformed;
    }

    if (answer.number < kFirstNewerVersion) {
      ShowMessageBox("Your version is up to date.", kCaption, kMessageBoxOK);
    } else {
      const std::string text = std::string("A new version of ") + identity::kName +
                               " is available.\n\n" + "\tYour version: \t" + identity::kVersion +
                               "\n" + "\tNew version: \t" + answer.shown +
                               "\n" + "\nDo you want to go to " + updateService.webAddress +
                               " to get the new version?";
      AskYesNo(text.c_str(), identity::kNewVersionTitle,
               [this, page = updateService.downloadPage](bool yes) {
                 if (yes) OpenURL(page.c_str());
               });
    }
    return kUpdateDone;
  } catch (...) {
    try {
      showError();
    } catch (...) {
    }
    return kUpdateException;
  }
}

// ---- end update check ----
