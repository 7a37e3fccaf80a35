#pragma once
// Small, locale-independent text helpers shared by the tuning readers.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "wdl/safefile.h"

namespace TUN::text {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The first blank-separated word of a line (after leading blanks).
inline std::string_view firstWord(std::string_view s) {
  s = trim(s);
  size_t n = 0;
  while (n < s.size() && !isSpace(s[n])) ++n;
  return s.substr(0, n);
}

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number: optional sign, then digits only.
inline bool parseInt(std::string_view s, long long& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  long long v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = neg ? -v : v;
  return true;
}

// A decimal number: optional sign, digits with at most one '.', at least one digit; no exponent,
// no "inf" or "nan". Correctly rounded whatever the C locale says about decimal points.
inline bool parseDecimal(std::string_view s, double& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int digits = 0, dots = 0;
  for (char c : s) {
    if (isDigit(c))
      ++digits;
    else if (c == '.')
      ++dots;
    else
      return false;
  }
  if (digits == 0 || dots > 1) return false;
  double v = 0.0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  out = neg ? -v : v;
  return true;
}

// Reads a whole regular file of at most limit bytes into out; false when it cannot be opened or
// read, is no regular file (a named pipe is refused without waiting), or is larger.
inline bool readFile(const char* path, std::string& out, long limit) {
  return safefile::readRegular(path, out, limit);
}

}  // namespace TUN::text
