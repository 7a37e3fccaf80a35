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
// SanitizeUTF8, and every control character (C0, DEL, C1) replaced by U+FFFD as well: text from
// files made valid for one line of a display or a menu.
std::string SanitizeLineText(std::string_view s);
// The longest start of s of at most maxBytes bytes that does not split a valid UTF-8 sequence.
std::string CutUTF8(std::string_view s, size_t maxBytes);
// The first maxChars characters (code points) of s; an invalid byte counts as one character.
std::string FirstCharacters(std::string_view s, size_t maxChars);
// The number of characters (code points) in s, counted as FirstCharacters counts them.
size_t CountCharacters(std::string_view s);
// Text from outside (files, banks, other programs) for a label or a menu item: made valid for
// one line, then cut to at most maxBytes bytes on a character boundary.
inline std::string SanitizeLabel(std::string_view s, size_t maxBytes) { return CutUTF8(SanitizeLineText(s), maxBytes); }

}  // namespace igraphics
}  // namespace iplug
