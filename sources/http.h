#pragma once
// The web update check's network side: one bounded HTTP GET, and the strict reading of the version
// service's answer. The answer comes from the network and is untrusted.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Options {
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 10000;
  // Bytes of body kept at most; a longer answer ends the transfer as a failure.
  size_t maxBodyBytes = 4096;
  // Plain http is refused except, when this is set, to the loopback addresses 127.0.0.1 and ::1:
  // the tests talk to a server of their own that cannot speak TLS.
  bool allowLoopbackHttp = false;
  // libcurl is opened by name when a request is made, the first of these that opens; without
  // any, every request fails (the instrument itself does not need it).
  std::vector<std::string> libraries = {"libcurl.so.4", "libcurl-gnutls.so.4"};
};

struct Response {
  long status = 0;        // HTTP status of the final answer, 0 when none arrived
  std::string body;       // what arrived of the body, at most Options::maxBodyBytes
  bool complete = false;  // the transfer ended cleanly (the whole body arrived)
  std::string error;      // why not, for diagnostics
};

// Whether get() may fetch this address: https to any host, http only to loopback when allowed.
bool isAllowedURL(const std::string& url, bool allowLoopbackHttp);

// One GET without redirects; peer and host verification on. Never throws for network failures:
// they come back as an incomplete response.
Response get(const std::string& url, const Options& options);

// The version service answers a decimal number (1106 = version 1.1.6), optionally surrounded by
// white space. Anything else is refused; a web page is told apart by its '<'.
struct VersionAnswer {
  enum Kind { kNumber, kWebPage, kMalformed };
  Kind kind = kMalformed;
  int number = 0;
  // The version as shown to the user: first digit, ".", second digit, ".", then the rest of the
  // body from the fourth character when the third is '0', else from the third; text after the
  // number (a closing line break) is kept.
  std::string shown;
};

VersionAnswer parseVersionAnswer(std::string_view body);

}  // namespace http
