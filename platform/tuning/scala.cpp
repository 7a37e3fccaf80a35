// Scala scale (.scl) and keyboard mapping (.kbm) reader.
#include <cmath>
#include <cstring>
#include <string>

#include "tuning/textparse.h"
#include "tuning/tuning.h"

namespace TUN {

using namespace text;

// Takes the characters from mPos up to the next CR or LF, then moves mPos past that end mark. A
// line end at the very end of the text yields no extra empty line, so "a\r\nb\n" gives "a" then
// "b", then false.
bool CStringParser::GetLine(std::string_view& line) {
  if (mPos >= mText.size()) return false;
  size_t end = mPos;
  while (end < mText.size() && mText[end] != '\n' && mText[end] != '\r') ++end;
  line = mText.substr(mPos, end - mPos);
  if (end < mText.size()) {
    // A CR directly followed by LF is one end mark; a lone CR or LF advances by one.
    if (mText[end] == '\r' && end + 1 < mText.size() && mText[end + 1] == '\n') ++end;
    ++end;
  }
  mPos = end;
  return true;
}

namespace {

// Rounds toward negative infinity, where C++ division truncates toward zero: floorDiv(-1, 12)
// gives q = 0, the remainder is nonzero and the signs differ, so the result is -1. b must not be
// zero.
long long floorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For positive b the result is 0 .. b-1, e.g. floorMod(-1, 12) = -1 - (-1 * 12) = 11.
long long floorMod(long long a, long long b) { return a - floorDiv(a, b) * b; }

bool isComment(std::string_view line) { return !line.empty() && line[0] == '!'; }

// The next line that is not a comment.
bool nextLine(CStringParser& p, std::string_view& line) {
  while (p.GetLine(line))
    if (!isComment(line)) return true;
  return false;
}

// cap must be at least 1: at most cap-1 bytes are copied and dst is always terminated.
void setText(char* dst, size_t cap, std::string_view s) {
  size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  // Keep a multi-byte UTF-8 character whole when the text has to be cut.
  if (n < s.size())
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// One pitch line: cents when the value holds a '.', else a ratio a/b or a whole number a (= a/1).
// Anything after the value is a comment.
bool parsePitch(std::string_view line, double& cents) {
  std::string_view w = firstWord(line);
  if (w.empty()) return false;
  // Examples: "701.955" is taken as cents; "3/2" gives 1200 * log2(1.5), about 701.955; "2" gives
  // 1200.
  if (w.find('.') != std::string_view::npos) {
    if (!parseDecimal(w, cents)) return false;
    return std::fabs(cents) <= kMaxAbsCents;
  }
  long long num = 0, den = 1;
  size_t slash = w.find('/');
  if (slash == std::string_view::npos) {
    if (!parseInt(w, num)) return false;
  } else {
    if (!parseInt(w.substr(0, slash), num) || !parseInt(w.substr(slash + 1), den)) return false;
  }
  // parseInt accepts a sign, so zero and negative parts are refused here before log2.
  if (num <= 0 || den <= 0) return false;
  cents = 1200.0 * std::log2(static_cast<double>(num) / static_cast<double>(den));
  return std::isfinite(cents);
}

bool parseIntLine(std::string_view line, long long lo, long long hi, long long& out) {
  return parseInt(firstWord(line), out) && out >= lo && out <= hi;
}

// The first non-comment line is the description, which may be empty; the next is the count; then
// exactly count pitch lines. '!' comment lines may appear anywhere.
bool parseSCL(CStringParser& p, CSCL_Import::Scale& s) {
  std::string_view line;
  if (!nextLine(p, line)) return false;
  setText(s.description, sizeof s.description, trim(line));
  long long count = 0;
  // A count of at least 1 lets degreeCents use cents[count - 1] as the period.
  if (!nextLine(p, line) || !parseIntLine(line, 1, kMaxScaleDegrees, count)) return false;
  s.count = static_cast<int>(count);
  for (int k = 0; k < s.count; ++k)
    if (!nextLine(p, line) || !parsePitch(line, s.cents[k])) return false;
  // More pitches than the count announced is a broken file; blank lines at the end are not.
  while (nextLine(p, line))
    if (!trim(line).empty()) return false;
  return true;
}

bool parseKBM(CStringParser& p, CSCL_Import::Mapping& m) {
  std::string_view line;
  long long size, first, last, middle, ref, octave;
  double hz = 0.0;
  // Seven header lines in fixed order: size, first, last, middle, reference key, reference Hz,
  // octave degree; the entries follow.
  if (!nextLine(p, line) || !parseIntLine(line, 0, kMaxMapSize, size)) return false;
  if (!nextLine(p, line) || !parseIntLine(line, 0, kNotes - 1, first)) return false;
  if (!nextLine(p, line) || !parseIntLine(line, 0, kNotes - 1, last) || last < first) return false;
  if (!nextLine(p, line) || !parseIntLine(line, 0, kNotes - 1, middle)) return false;
  if (!nextLine(p, line) || !parseIntLine(line, 0, kNotes - 1, ref)) return false;
  if (!nextLine(p, line) || !parseDecimal(firstWord(line), hz) || !(hz > 0.0) || hz > 1.0e6) return false;
  if (!nextLine(p, line) || !parseIntLine(line, 0, kMaxMapDegree, octave)) return false;
  m.size = static_cast<int>(size);
  m.first = static_cast<int>(first);
  m.last = static_cast<int>(last);
  m.middle = static_cast<int>(middle);
  m.reference = static_cast<int>(ref);
  m.referenceHz = hz;
  m.octaveDegree = static_cast<int>(octave);
  // A mapping read from a file repeats at octaveDegree, never at a pure 1200 cents.
  m.pureOctave = false;
  m.entriesUsed = 0;
  while (nextLine(p, line)) {
    std::string_view w = firstWord(line);
    if (w.empty()) continue;  // blank lines carry nothing
    // More entries than size refuses the file; fewer are allowed, and the keys past them stay
    // unmapped.
    if (m.entriesUsed >= m.size) return false;
    long long e = 0;
    if (w == "x" || w == "X")
      e = -1;
    else if (!parseInt(w, e) || e < 0 || e > kMaxMapDegree)
      return false;
    m.entries[m.entriesUsed++] = static_cast<int32_t>(e);
  }
  // The reference key must have a degree, or its frequency would tie nothing down.
  if (m.size > 0) {
    // Example: reference 69, middle 60, size 12 gives idx 9, so entries[9] must be given and not
    // 'x'. A linear mapping (size 0) skips this check.
    long long idx = floorMod(m.reference - m.middle, m.size);
    if (idx >= m.entriesUsed || m.entries[idx] < 0) return false;
  }
  return true;
}

std::string_view fileName(const char* path) {
  std::string_view s(path);
  size_t slash = s.find_last_of('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace

CSCL_Import::CSCL_Import() {
  ResetMapping();
  ResetTuning();
}

void CSCL_Import::ResetMapping() {
  mMapping.size = 12;
  mMapping.first = 0;
  mMapping.last = 127;
  mMapping.middle = 0;
  mMapping.reference = 69;
  mMapping.referenceHz = 440.0;
  mMapping.octaveDegree = 12;
  mMapping.pureOctave = true;
  mMapping.entriesUsed = 12;
  for (int i = 0; i < 12; ++i) mMapping.entries[i] = i;
}

void CSCL_Import::ResetTuning() {
  setText(mScale.description, sizeof mScale.description, "Equal tempered (Default)");
  mScale.count = 128;
  for (int k = 0; k < 128; ++k) mScale.cents[k] = 100.0 * (k + 1);
}

bool CSCL_Import::ReadSCL(CStringParser& parser) {
  Scale tmp;
  if (!parseSCL(parser, tmp)) return false;
  mScale = tmp;
  return true;
}

bool CSCL_Import::ReadSCL(const char* path) {
  std::string data;
  if (!readFile(path, data, kMaxFileBytes)) return false;
  CStringParser p(data);
  Scale tmp;
  if (!parseSCL(p, tmp)) return false;
  // Only the name after the last '/' is used: "/a/b/foo.scl" becomes "foo.scl".
  if (tmp.description[0] == 0) setText(tmp.description, sizeof tmp.description, fileName(path));
  mScale = tmp;
  return true;
}

bool CSCL_Import::ReadKBM(CStringParser& parser) {
  Mapping tmp;
  if (!parseKBM(parser, tmp)) return false;
  mMapping = tmp;
  return true;
}

bool CSCL_Import::ReadKBM(const char* path) {
  std::string data;
  if (!readFile(path, data, kMaxFileBytes)) return false;
  CStringParser p(data);
  // data stays alive until ReadKBM returns, as the parser needs its text to.
  return ReadKBM(p);
}

// Cents of a scale degree of any size: degrees beyond the scale repeat it at its period.
double CSCL_Import::degreeCents(long long degree) const {
  const long long n = mScale.count;
  const long long octaves = floorDiv(degree, n);
  const long long k = floorMod(degree, n);
  const double period = mScale.cents[n - 1];
  return static_cast<double>(octaves) * period + (k == 0 ? 0.0 : mScale.cents[k - 1]);
}

bool CSCL_Import::keyCents(int key, double& cents) const {
  const Mapping& m = mMapping;
  // Linear mapping: the key's distance from the middle key is its scale degree.
  if (m.size == 0) {
    cents = degreeCents(key - m.middle);
    return true;
  }
  const long long i = key - m.middle;
  const long long octaves = floorDiv(i, m.size);
  const long long idx = floorMod(i, m.size);
  // Keys past the given entries or marked 'x' have no pitch; the caller leaves them as they were.
  if (idx >= m.entriesUsed || m.entries[idx] < 0) return false;
  double span;
  // span is the cents one repetition of the mapping pattern covers.
  if (m.pureOctave)
    span = 1200.0;
  else if (m.octaveDegree == 0)
    span = mScale.cents[mScale.count - 1];
  else
    span = degreeCents(m.octaveDegree);
  cents = degreeCents(m.entries[idx]) + static_cast<double>(octaves) * span;
  return true;
}

// Each key gets referenceHz * 2^((key cents - reference cents) / 1200). With the defaults, key 69
// has octaves 5 and idx 9, so 900 + 6000 = 6900 cents, equal to the reference: 440 Hz. Key 81
// gives 900 + 7200 = 8100 cents: 880 Hz.
void CSCL_Import::SetSingleScale(CSingleScale& scale) const {
  double refCents = 0.0;
  // The reader refuses mappings whose reference key is unmapped; the default one maps every key.
  if (!keyCents(mMapping.reference, refCents)) refCents = 0.0;
  for (int key = mMapping.first; key <= mMapping.last; ++key) {
    double c = 0.0;
    if (!keyCents(key, c)) continue;
    // Both cents are finite, so the result is 0 .. inf, never NaN.
    scale.SetMIDINoteFreqHz(key, mMapping.referenceHz * std::exp2((c - refCents) / 1200.0));
  }
  // The frequencies are already written per MIDI note, so any earlier keyboard remapping in the
  // object is reset to the identity.
  scale.ResetKeyboardMapping();
}

}  // namespace TUN
