// Feeds arbitrary bytes to the reading of the version service's answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const http::VersionAnswer a = http::parseVersionAnswer(body);
  const bool hasTag = body.find('<') != std::string_view::npos;
  if ((a.kind == http::VersionAnswer::kWebPage) != hasTag) std::abort();
  if (a.kind != http::VersionAnswer::kNumber) return 0;
  if (a.number < 0) std::abort();
  // The shown version holds only the body's digits and blanks, plus the two dots.
  if (a.shown.size() > size + 2) std::abort();
  for (const char c : a.shown)
    if (!((c >= '0' && c <= '9') || c == '.' || c == ' ' || c == '\t' || c == '\r' || c == '\n'))
      std::abort();
  return 0;
}
