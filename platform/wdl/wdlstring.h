/*
 * Wraps a std::string behind the small WDL string interface. Null inputs read as empty, and
 * optional maxlen arguments cap how much text is taken.
 */
#pragma once
// Our stand-in for WDL's growable string: what the instrument calls of it, over std::string.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

class WDL_String {
 public:
  WDL_String() = default;
  WDL_String(const char* s) : mStr(s ? s : "") {}  // NOLINT: implicit like the original

  const char* Get() const { return mStr.c_str(); }
  int GetLength() const { return static_cast<int>(mStr.size()); }
  void Set(const char* s, int maxlen = 0) {
    if (!s) s = "";
    // strnlen stops at maxlen or at the terminator, whichever comes first; a maxlen of 0 or below
    // takes the whole string.
    mStr = maxlen > 0 ? std::string(s, strnlen(s, static_cast<size_t>(maxlen))) : std::string(s);
  }
  void Append(const char* s, int maxlen = 0) {
    if (!s) return;
    mStr += maxlen > 0 ? std::string(s, strnlen(s, static_cast<size_t>(maxlen))) : std::string(s);
  }
  void SetFormatted(int maxlen, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    // The buffer holds maxlen characters plus a terminator, and vsnprintf truncates to fit, so
    // maxlen 0 gives an empty string.
    std::string buf(maxlen > 0 ? static_cast<size_t>(maxlen) + 1 : 1, '\0');
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    // Assigning from c_str stops at the first terminator, which drops the unused zero tail.
    mStr = buf.c_str();
  }
  void SetLen(int n) { mStr.resize(n < 0 ? 0 : static_cast<size_t>(n)); }
  const std::string& str() const { return mStr; }

 private:
  std::string mStr;
};
