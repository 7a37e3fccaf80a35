/*
 * Makes byte strings valid UTF-8 for drawing and measures or cuts them on code-point boundaries.
 * validSequence decodes one sequence and rejects overlong forms, surrogates and code points above
 * U+10FFFF. The other functions step through the string with it, and each counts or replaces an
 * invalid byte as a single unit.
 */
#include "graphics/utf8.h"

#include <algorithm>
#include <cstdint>

namespace iplug {
namespace igraphics {

namespace {
// Length of the valid sequence at s[i], or 0 when the byte there starts none.
size_t validSequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // Lead bytes C0 and C1 can only start overlong two-byte forms, so the range begins at C2.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Examples: E0 80 80 decodes to 0, which is below 0x800 and so overlong; ED A0 80 decodes to
  // D800, a surrogate; F4 90 80 80 is above 10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}
}  // namespace

std::string SanitizeUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\0') { ++i; continue; }
    const size_t n = validSequence(s, i);
    if (n == 0) {
      // One U+FFFD per bad byte, then decoding resumes at the next byte: the truncated "\xE2\x82"
      // gives two.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string SanitizeLineText(std::string_view s) {
  const std::string valid = SanitizeUTF8(s);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<uint8_t>(valid[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<uint8_t>(valid[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";  // U+0080..U+009F
      ++i;
    } else {
      out.push_back(valid[i]);
    }
  }
  return out;
}

std::string CutUTF8(std::string_view s, size_t maxBytes) {
  size_t end = 0;
  while (end < s.size()) {
    // An invalid byte counts as one byte and is kept. Example: "aé" cut to 2 bytes gives "a",
    // since é needs 2 more.
    const size_t n = std::max<size_t>(1, validSequence(s, end));
    if (end + n > maxBytes) break;
    end += n;
  }
  return std::string(s.substr(0, end));
}

std::string FirstCharacters(std::string_view s, size_t maxChars) {
  size_t end = 0;
  for (size_t n = 0; end < s.size() && n < maxChars; ++n) end += std::max<size_t>(1, validSequence(s, end));
  return std::string(s.substr(0, end));
}

size_t CountCharacters(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += std::max<size_t>(1, validSequence(s, i));
  return n;
}

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Unlike SanitizeUTF8, a NUL byte makes the string invalid here.
    const size_t n = s[i] == '\0' ? 0 : validSequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace igraphics
}  // namespace iplug
