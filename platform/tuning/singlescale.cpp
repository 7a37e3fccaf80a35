// AnaMark tuning (.tun) reader and the 128-note scale it fills.
//
// What we read: sections in square brackets and "key = value" lines, both without regard to case;
// ';' starts a comment (outside double quotes); values may be quoted. Sections:
//   [Tuning]            note N = cents above 8.1757989156437073336 Hz (N = 0 .. 127)
//   [Exact Tuning]      BaseFreq = Hz (default the same 8.1757989... Hz); note N = cents above it
//   [Functional Tuning] note N = "formula", one of
//                         "#=K % C"   C cents above note K
//                         "#>D % C"   C cents above note N + D (D signed, e.g. -1 for the note below)
//                         "!F"        F Hz
//                       each optionally followed by "~L" (a repeat count, accepted and ignored);
//                       notes may refer to notes given later; a cycle refuses the file
//   [Mapping]           Keyboard N = M: MIDI note N plays note M of the tuning
//   [Info]              Description = text
// Other sections are skipped. [Exact Tuning] and [Functional Tuning] override [Tuning]; a file with
// both uses the exact one when the prefer-exact flag is set, else the functional one. Notes a section
// does not list keep the frequency below it (the [Tuning] one, else equal temperament at 440 Hz).
// A file without any tuning section, a line that is not understood inside a tuning or mapping
// section, or a note number outside 0 .. 127 refuses the file.
#include <cmath>
#include <string>

#include "tuning/textparse.h"
#include "tuning/tuning.h"

namespace TUN {

using namespace text;

CSingleScale::CSingleScale() {
  for (int n = 0; n < kNotes; ++n) mFreq[n] = 440.0 * std::exp2((n - 69) / 12.0);
  ResetKeyboardMapping();
}

void CSingleScale::ResetKeyboardMapping() {
  for (int n = 0; n < kNotes; ++n) mMap[n] = static_cast<uint8_t>(n);
}

int CSingleScale::MapMIDI2Scale(int note) const {
  if (note < 0) note = 0;
  if (note > kNotes - 1) note = kNotes - 1;
  return mMap[note];
}

double CSingleScale::GetMIDINoteFreqHz(int index) const {
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNotes)) return 0.0;
  return mFreq[index];
}

void CSingleScale::SetMIDINoteFreqHz(int index, double hz) {
  if (static_cast<unsigned>(index) < static_cast<unsigned>(kNotes)) mFreq[index] = hz;
}

long CSingleScale::Read(const char* path) {
  std::string data;
  if (!readFile(path, data, kMaxFileBytes)) return 0;
  return ReadFromText(data);
}

namespace {

enum class Section { None, Tuning, Exact, Functional, Mapping, Info, Other };

Section sectionOf(std::string_view name) {
  name = trim(name);
  if (iequals(name, "Tuning")) return Section::Tuning;
  if (iequals(name, "Exact Tuning")) return Section::Exact;
  if (iequals(name, "Functional Tuning")) return Section::Functional;
  if (iequals(name, "Mapping")) return Section::Mapping;
  if (iequals(name, "Info")) return Section::Info;
  return Section::Other;
}

// Removes a ';' comment that is not inside double quotes.
std::string_view stripComment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return line.substr(0, i);
  }
  return line;
}

std::string_view unquote(std::string_view v) {
  v = trim(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// "<word> N" with N a note number 0 .. 127.
bool keyNote(std::string_view key, std::string_view word, int& note) {
  key = trim(key);
  if (key.size() <= word.size() || !iequals(key.substr(0, word.size()), word)) return false;
  std::string_view rest = key.substr(word.size());
  if (!isSpace(rest.front())) return false;
  long long n = 0;
  if (!parseInt(trim(rest), n) || n < 0 || n > kNotes - 1) return false;
  note = static_cast<int>(n);
  return true;
}

struct Formula {
  enum Kind { None, Absolute, RelativeTo, Offset } kind = None;
  long long ref = 0;  // note (RelativeTo) or offset (Offset)
  double value = 0;   // cents, or Hz for Absolute
};

// Splits the next blank-separated word off s.
std::string_view takeWord(std::string_view& s) {
  s = trim(s);
  size_t n = 0;
  while (n < s.size() && !isSpace(s[n])) ++n;
  std::string_view w = s.substr(0, n);
  s.remove_prefix(n);
  return w;
}

bool parseFormula(std::string_view v, Formula& f) {
  v = trim(v);
  // A repeat count at the end is accepted and ignored.
  size_t tilde = v.find('~');
  if (tilde != std::string_view::npos) {
    long long repeat = 0;
    if (!parseInt(trim(v.substr(tilde + 1)), repeat)) return false;
    v = trim(v.substr(0, tilde));
  }
  if (!v.empty() && v[0] == '!') {
    f.kind = Formula::Absolute;
    return parseDecimal(trim(v.substr(1)), f.value) && f.value > 0.0;
  }
  if (v.size() < 2 || v[0] != '#' || (v[1] != '=' && v[1] != '>')) return false;
  f.kind = v[1] == '=' ? Formula::RelativeTo : Formula::Offset;
  v.remove_prefix(2);
  std::string_view refWord = takeWord(v);
  if (!parseInt(refWord, f.ref) || f.ref < -kNotes || f.ref > kNotes) return false;
  if (f.kind == Formula::RelativeTo && (f.ref < 0 || f.ref > kNotes - 1)) return false;
  if (takeWord(v) != "%") return false;
  if (!parseDecimal(takeWord(v), f.value) || std::fabs(f.value) > kMaxAbsCents) return false;
  return trim(v).empty();
}

}  // namespace

long CSingleScale::ReadFromText(std::string_view textIn) {
  CStringParser p(textIn);
  bool haveTuning = false, haveExact = false, haveFunctional = false;
  double tuningCents[kNotes];
  bool tuningGiven[kNotes] = {};
  double exactCents[kNotes];
  bool exactGiven[kNotes] = {};
  double exactBase = kNote0Hz;
  Formula functional[kNotes];
  uint8_t map[kNotes];
  for (int n = 0; n < kNotes; ++n) map[n] = static_cast<uint8_t>(n);
  std::string description;

  Section section = Section::None;
  std::string_view raw;
  while (p.GetLine(raw)) {
    std::string_view line = trim(stripComment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return 0;
      section = sectionOf(line.substr(1, line.size() - 2));
      if (section == Section::Tuning) haveTuning = true;
      if (section == Section::Exact) haveExact = true;
      if (section == Section::Functional) haveFunctional = true;
      continue;
    }
    if (section == Section::None || section == Section::Other) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (section == Section::Info) continue;
      return 0;
    }
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    int note = 0;
    switch (section) {
      case Section::Info:
        if (iequals(key, "Description")) description.assign(unquote(value));
        break;
      case Section::Tuning: {
        if (!keyNote(key, "note", note)) return 0;
        double c = 0;
        if (!parseDecimal(unquote(value), c) || std::fabs(c) > kMaxAbsCents) return 0;
        tuningCents[note] = c;
        tuningGiven[note] = true;
        break;
      }
      case Section::Exact: {
        if (iequals(key, "BaseFreq")) {
          if (!parseDecimal(unquote(value), exactBase) || !(exactBase > 0.0) || exactBase > 1.0e6) return 0;
          break;
        }
        if (!keyNote(key, "note", note)) return 0;
        double c = 0;
        if (!parseDecimal(unquote(value), c) || std::fabs(c) > kMaxAbsCents) return 0;
        exactCents[note] = c;
        exactGiven[note] = true;
        break;
      }
      case Section::Functional:
        if (!keyNote(key, "note", note)) return 0;
        if (!parseFormula(unquote(value), functional[note])) return 0;
        break;
      case Section::Mapping: {
        if (!keyNote(key, "keyboard", note)) return 0;
        long long m = 0;
        if (!parseInt(unquote(value), m) || m < 0 || m > kNotes - 1) return 0;
        map[note] = static_cast<uint8_t>(m);
        break;
      }
      default:
        break;
    }
  }
  if (!haveTuning && !haveExact && !haveFunctional) return 0;

  double freq[kNotes];
  for (int n = 0; n < kNotes; ++n) freq[n] = 440.0 * std::exp2((n - 69) / 12.0);
  if (haveTuning)
    for (int n = 0; n < kNotes; ++n)
      if (tuningGiven[n]) freq[n] = kNote0Hz * std::exp2(tuningCents[n] / 1200.0);

  const bool useExact = haveExact && (!haveFunctional || preferExactTuning != 0);
  if (useExact) {
    for (int n = 0; n < kNotes; ++n)
      if (exactGiven[n]) freq[n] = exactBase * std::exp2(exactCents[n] / 1200.0);
  } else if (haveFunctional) {
    // Resolve notes whose reference is known, pass by pass; what is left refers in a circle.
    bool done[kNotes];
    for (int n = 0; n < kNotes; ++n) done[n] = functional[n].kind == Formula::None;
    for (bool progress = true; progress;) {
      progress = false;
      for (int n = 0; n < kNotes; ++n) {
        if (done[n]) continue;
        const Formula& f = functional[n];
        if (f.kind == Formula::Absolute) {
          freq[n] = f.value;
        } else {
          const long long r = f.kind == Formula::RelativeTo ? f.ref : n + f.ref;
          if (r < 0 || r > kNotes - 1) return 0;
          if (!done[r]) continue;
          freq[n] = freq[r] * std::exp2(f.value / 1200.0);
        }
        // Chains of large steps may leave the double range; such a file is not a tuning.
        if (!std::isfinite(freq[n]) || !(freq[n] > 0.0)) return 0;
        done[n] = progress = true;
      }
    }
    for (int n = 0; n < kNotes; ++n)
      if (!done[n]) return 0;
  }

  for (int n = 0; n < kNotes; ++n) {
    mFreq[n] = freq[n];
    mMap[n] = map[n];
  }
  mDescription.swap(description);
  return 1;
}

}  // namespace TUN
