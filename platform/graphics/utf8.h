#pragma once
// Text for drawing: Cairo stops drawing altogether once it is handed invalid UTF-8, so every
// string the editor draws goes through here first.
#include <string>
#include <string_view>

namespace iplug {
namespace igraphics {

// s with every byte that does not start a valid UTF-8 sequence (overlong forms, surrogates,
// code points above U+10FFFF, truncated sequences) replaced by U+FFFD, and NUL bytes dropped.
std::string SanitizeUTF8(std::string_view s);
inline std::string SanitizeUTF8(const char* s) { return SanitizeUTF8(std::string_view(s ? s : "")); }
bool IsValidUTF8(std::string_view s);
// Text from outside (files, banks, other programs) for a label or a menu item: invalid bytes
// replaced as above, control characters replaced by spaces, then cut to at most maxBytes bytes
// on a character boundary.
std::string SanitizeLabel(std::string_view s, size_t maxBytes);

}  // namespace igraphics
}  // namespace iplug
