/*
 * Turns key events from X and from VST 3 hosts into IKeyPress values and applies them to a
 * one-line text held as code points, with stb_textedit doing the caret, selection, word moves and
 * undo. Line is the string stb_textedit edits: insertChars and deleteChars keep its UTF-8 byte
 * count in step, and insertChars refuses any insert that would pass maxBytes. TextEditModel owns a
 * Line and the stb state, passes text through SanitizeUTF8 and drops control characters before it
 * reaches stb_textedit, and maps IKeyPress keys to stb key codes. TextField puts the Return,
 * Escape, click, double click and drag rules on top of a model.
 */
#include "graphics/TextEdit.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "graphics/utf8.h"

namespace iplug {
namespace igraphics {

namespace {

// ---- UTF-8 <-> code points ----

std::u32string decode(const std::string& valid) {
  // Callers pass text from SanitizeUTF8, so the length is read from the lead byte alone and
  // continuation bytes are taken as they come.
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const size_t n = valid.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the string is dropped instead of being read past the end.
    if (i + len > n) break;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Each continuation byte adds six bits: 0xC3 0xA9 gives len 2, cp = 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Bytes UTF-8 needs for c; Line::bytes is kept as the sum of this over the line, so the byte limit
// is checked without encoding the text.
int encodedSize(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes c as one to four UTF-8 bytes; for example 0x20AC becomes 0xE2 0x82 0xAC.
void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Encodes the first n code points of s; n is not checked against the length of s.
std::string encode(const char32_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) encode(s[i], out);
  return out;
}

// Control characters (C0, DEL, C1) never enter a one-line text.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The edited line as stb_textedit sees it.
struct Line {
  // The text as code points, so every stb_textedit position counts characters, not bytes.
  std::u32string s;
  // Upper bound for bytes; insertChars refuses anything that would pass it.
  int maxBytes = 0;
  // UTF-8 size of s, kept in step by deleteChars, insertChars and the model's constructor.
  int bytes = 0;
  std::function<float(const std::string&)> measure;
  // Width of the character at i measured on its own, so spacing between neighbours is not counted;
  // each character is 1 wide when no measure was given.
  float width(size_t i) const {
    if (!measure) return 1.f;
    std::string one;
    encode(s[i], one);
    return measure(one);
  }
};

}  // namespace

}  // namespace igraphics
}  // namespace iplug

// ---- stb_textedit over a Line ----

#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_POSITIONTYPE int
// First the types (StbTexteditRow, STB_TexteditState), then the implementation below.
#include <stb/stb_textedit.h>

#define STB_TEXTEDIT_STRING iplug::igraphics::Line
#define STB_TEXTEDIT_STRINGLEN(obj) static_cast<int>((obj)->s.size())
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) (obj)->width(static_cast<size_t>(i))
#define STB_TEXTEDIT_GETCHAR(obj, i) static_cast<int>((obj)->s[static_cast<size_t>(i)])
// Control characters never enter the line, so this newline never matches and the whole text is a
// single row.
#define STB_TEXTEDIT_NEWLINE '\n'
// stb_textedit's word moves stop at spaces and tabs.
#define STB_TEXTEDIT_IS_SPACE(ch) ((ch) == ' ' || (ch) == '\t')

// Editing keys carry this bit, so they never count as typed characters.
#define VK_BIT 0x40000000
// A bit of its own, ORed onto movement keys so stb_textedit extends the selection instead of just
// moving the caret.
#define STB_TEXTEDIT_K_SHIFT 0x20000000
// A code point passes unchanged as text; any value carrying VK_BIT gives -1, no text, so
// stb_textedit treats it as a command.
#define STB_TEXTEDIT_KEYTOTEXT(k) (((k) & VK_BIT) ? -1 : (k))
#define STB_TEXTEDIT_K_LEFT (VK_BIT | 1)
#define STB_TEXTEDIT_K_RIGHT (VK_BIT | 2)
#define STB_TEXTEDIT_K_UP (VK_BIT | 3)
#define STB_TEXTEDIT_K_DOWN (VK_BIT | 4)
#define STB_TEXTEDIT_K_PGUP (VK_BIT | 5)
#define STB_TEXTEDIT_K_PGDOWN (VK_BIT | 6)
#define STB_TEXTEDIT_K_LINESTART (VK_BIT | 7)
#define STB_TEXTEDIT_K_LINEEND (VK_BIT | 8)
#define STB_TEXTEDIT_K_TEXTSTART (VK_BIT | 9)
#define STB_TEXTEDIT_K_TEXTEND (VK_BIT | 10)
#define STB_TEXTEDIT_K_DELETE (VK_BIT | 11)
#define STB_TEXTEDIT_K_BACKSPACE (VK_BIT | 12)
#define STB_TEXTEDIT_K_UNDO (VK_BIT | 13)
#define STB_TEXTEDIT_K_REDO (VK_BIT | 14)
#define STB_TEXTEDIT_K_WORDLEFT (VK_BIT | 15)
#define STB_TEXTEDIT_K_WORDRIGHT (VK_BIT | 16)

namespace {

// Declared ahead so the macros below can name them when the implementation is compiled.
void layoutRow(StbTexteditRow* r, iplug::igraphics::Line* line, int n);
void deleteChars(iplug::igraphics::Line* line, int i, int n);
int insertChars(iplug::igraphics::Line* line, int i, const char32_t* c, int n);

}  // namespace

#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) layoutRow(r, obj, n)
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) deleteChars(obj, i, n)
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) insertChars(obj, i, c, n)

#define STB_TEXTEDIT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_textedit.h>
#pragma GCC diagnostic pop

namespace {

// Lays out everything from character n as one row of unit height, which stb_textedit uses to map a
// click's x to a character; x1 is the sum of the remaining characters' widths.
void layoutRow(StbTexteditRow* r, iplug::igraphics::Line* line, int n) {
  float w = 0;
  for (size_t i = static_cast<size_t>(n); i < line->s.size(); ++i) w += line->width(i);
  r->x0 = 0;
  r->x1 = w;
  r->baseline_y_delta = 1;
  r->ymin = 0;
  r->ymax = 1;
  r->num_chars = static_cast<int>(line->s.size()) - n;
}

void deleteChars(iplug::igraphics::Line* line, int i, int n) {
  // Each removed character's size is subtracted before the erase, so bytes stays the UTF-8 size of
  // s; [i, i+n) must lie inside s.
  for (int k = i; k < i + n; ++k) line->bytes -= iplug::igraphics::encodedSize(line->s[static_cast<size_t>(k)]);
  line->s.erase(static_cast<size_t>(i), static_cast<size_t>(n));
}

// Refuses (0) what would pass the byte limit; stb_textedit then leaves the text as it was.
int insertChars(iplug::igraphics::Line* line, int i, const char32_t* c, int n) {
  int add = 0;
  for (int k = 0; k < n; ++k) add += iplug::igraphics::encodedSize(c[k]);
  // Example: with maxBytes 5 and bytes 4, a two-byte character makes 6 and is refused, while an
  // ASCII one fits.
  if (line->bytes + add > line->maxBytes) return 0;
  line->s.insert(static_cast<size_t>(i), c, static_cast<size_t>(n));
  line->bytes += add;
  return 1;
}

}  // namespace

namespace iplug {
namespace igraphics {

// ---- key translation ----

IKeyPress KeyPressFromX(unsigned long keysym, const char* text, unsigned int state) {
  // X modifier bits: Shift, Control, Mod1 (Alt).
  const bool S = state & 1u, C = state & 4u, A = state & 8u;
  // Editing keys are told by keysym alone, some by two keysyms each; the text plays no part for
  // them.
  IKeyPress::EKey k = IKeyPress::kNone;
  switch (keysym) {
    case 0xff08: k = IKeyPress::kBackspace; break;
    case 0xffff: case 0xff9f: k = IKeyPress::kDelete; break;
    case 0xff51: case 0xff96: k = IKeyPress::kLeft; break;
    case 0xff53: case 0xff98: k = IKeyPress::kRight; break;
    case 0xff52: case 0xff97: k = IKeyPress::kUp; break;
    case 0xff54: case 0xff99: k = IKeyPress::kDown; break;
    case 0xff50: case 0xff95: k = IKeyPress::kHome; break;
    case 0xff57: case 0xff9c: k = IKeyPress::kEnd; break;
    case 0xff0d: case 0xff8d: k = IKeyPress::kReturn; break;
    case 0xff1b: k = IKeyPress::kEscape; break;
    case 0xff09: case 0xfe20: k = IKeyPress::kTab; break;
    default: break;
  }
  if (k != IKeyPress::kNone) return IKeyPress(k, S, C, A);
  // With Control the text is a control code: keep the letter so that shortcuts can be told apart.
  if (C && keysym < 0x80 && std::isalpha(static_cast<int>(keysym))) {
    // Lowercased, so Ctrl+Shift+Z arrives as "z" with S set.
    IKeyPress p = IKeyPress::Text(std::string(1, static_cast<char>(std::tolower(static_cast<int>(keysym)))));
    p.S = S;
    p.C = true;
    p.A = A;
    return p;
  }
  // A null text counts as empty.
  std::string t = text ? text : "";
  if (t.empty()) {
    // No text from the lookup: Latin-1 keysyms and Unicode keysyms name their character.
    char32_t cp = 0;
    // Example: keysym 0x1000100 gives U+0100; keysyms below 0x20 or between the two ranges give no
    // character.
    if (keysym >= 0x20 && keysym <= 0xff) cp = static_cast<char32_t>(keysym);
    else if (keysym >= 0x1000100 && keysym <= 0x110ffff) cp = static_cast<char32_t>(keysym - 0x1000000);
    if (cp) encode(cp, t);
  }
  // A key with no text and no editing role, such as a function key, is kOther.
  if (t.empty()) return IKeyPress(IKeyPress::kOther, S, C, A);
  IKeyPress p = IKeyPress::Text(t);
  p.S = S;
  p.C = C;
  p.A = A;
  return p;
}

std::string KeyTextFromXLookup(const char* bytes, int n, bool utf8Locale) {
  std::string in, out;
  // A null buffer or a count of zero or less gives empty text.
  if (bytes && n > 0) in.assign(bytes, static_cast<size_t>(n));
  // In a UTF-8 locale the bytes are cleaned first, so only valid UTF-8 is copied.
  if (utf8Locale) in = SanitizeUTF8(in);
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes below 0x20 and DEL are dropped; in a UTF-8 locale bytes from 0x80 up are kept as parts
    // of multibyte characters.
    if (c < 0x20 || c == 0x7F) continue;
    if (utf8Locale || c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool LocaleIsUTF8() {
  const char* codeset = nl_langinfo(CODESET);
  // Only these two spellings of the codeset name count; any other, or a null result, gives false.
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

IKeyPress KeyPressFromVST3(char16_t key, int16_t keyCode, int16_t modifiers) {
  // KeyModifier: Shift 1, Alternate 2, Command 4 (the Control key off the Mac), Control 8.
  const bool S = modifiers & 1, A = modifiers & 2, C = (modifiers & 4) || (modifiers & 8);
  IKeyPress::EKey k = IKeyPress::kNone;
  switch (keyCode) {
    // No virtual key: the character alone decides.
    case 0: break;
    case 1: k = IKeyPress::kBackspace; break;
    case 2: k = IKeyPress::kTab; break;
    case 4: case 19: k = IKeyPress::kReturn; break;
    case 6: k = IKeyPress::kEscape; break;
    case 7: key = u' '; break;  // the space bar arrives as a virtual key
    case 9: k = IKeyPress::kEnd; break;
    case 10: k = IKeyPress::kHome; break;
    case 11: k = IKeyPress::kLeft; break;
    case 12: k = IKeyPress::kUp; break;
    case 13: k = IKeyPress::kRight; break;
    case 14: k = IKeyPress::kDown; break;
    case 22: k = IKeyPress::kDelete; break;
    // An unlisted virtual key is kOther only when no character came with it; otherwise its
    // character is typed.
    default: if (!key) k = IKeyPress::kOther; break;
  }
  if (k != IKeyPress::kNone) return IKeyPress(k, S, C, A);
  // A lone surrogate names no character.
  if (key == 0 || (key >= 0xD800 && key <= 0xDFFF)) return IKeyPress(IKeyPress::kOther, S, C, A);
  // A char16_t holds one UTF-16 unit, so only characters of the Basic Multilingual Plane get here.
  char32_t cp = key;
  // Lowercased as in KeyPressFromX, so shortcuts match the same letters from either source.
  if (C && cp < 0x80 && std::isalpha(static_cast<int>(cp))) cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
  std::string t;
  encode(cp, t);
  IKeyPress p = IKeyPress::Text(t);
  p.S = S;
  p.C = C;
  p.A = A;
  return p;
}

// ---- the model ----

struct TextEditModel::Impl {
  // The Line and the state are always handed to stb_textedit together, as its string and its
  // state.
  Line line;
  STB_TexteditState state;
};

TextEditModel::TextEditModel(const std::string& text, int maxBytes, std::function<float(const std::string&)> measure)
    : mImpl(std::make_unique<Impl>()) {
  mImpl->line.maxBytes = std::max(0, maxBytes);
  mImpl->line.measure = std::move(measure);
  // The 1 puts stb_textedit in single-line mode.
  stb_textedit_initialize_state(&mImpl->state, 1);
  // The starting text is cleaned and cut like typed text, so the model always holds what it may.
  for (char32_t c : decode(SanitizeUTF8(text))) {
    if (isControl(c)) continue;
    // Stops at the first character that does not fit, so the kept text is a prefix of the given
    // one.
    if (mImpl->line.bytes + encodedSize(c) > mImpl->line.maxBytes) break;
    mImpl->line.s.push_back(c);
    mImpl->line.bytes += encodedSize(c);
  }
  // Everything starts selected, so the first typed character replaces the starting text.
  SelectAll();
}

TextEditModel::~TextEditModel() = default;

std::string TextEditModel::Text() const { return encode(mImpl->line.s.data(), mImpl->line.s.size()); }
int TextEditModel::Caret() const { return mImpl->state.cursor; }
// stb_textedit keeps an empty selection anywhere; it is reported at the caret.
int TextEditModel::SelStart() const {
  const auto& st = mImpl->state;
  return st.select_start == st.select_end ? st.cursor : std::min(st.select_start, st.select_end);
}
int TextEditModel::SelEnd() const {
  const auto& st = mImpl->state;
  return st.select_start == st.select_end ? st.cursor : std::max(st.select_start, st.select_end);
}
int TextEditModel::Length() const { return static_cast<int>(mImpl->line.s.size()); }

std::string TextEditModel::Prefix(int n) const {
  // Any int is accepted; n is clamped to [0, Length()].
  n = std::clamp(n, 0, Length());
  return encode(mImpl->line.s.data(), static_cast<size_t>(n));
}

void TextEditModel::SelectAll() {
  // Selection [0, Length()) with the caret at the end; on an empty text the selection is empty.
  mImpl->state.select_start = 0;
  mImpl->state.select_end = Length();
  mImpl->state.cursor = Length();
}

void TextEditModel::Type(const std::string& utf8) {
  for (char32_t c : decode(SanitizeUTF8(utf8))) {
    if (isControl(c) || c == 0xFFFD) continue;
    // Each code point is one typed key to stb_textedit: it replaces the selection when there is
    // one and goes through insertChars, which may refuse it at the byte limit.
    stb_textedit_key(&mImpl->line, &mImpl->state, static_cast<int>(c));
  }
}

void TextEditModel::Key(const IKeyPress& k) {
  // Shift is added only to movement keys; Backspace and Delete ignore it.
  const int shift = k.S ? STB_TEXTEDIT_K_SHIFT : 0;
  int code = 0;
  switch (k.key) {
    case IKeyPress::kBackspace: code = STB_TEXTEDIT_K_BACKSPACE; break;
    case IKeyPress::kDelete: code = STB_TEXTEDIT_K_DELETE; break;
    case IKeyPress::kLeft: code = (k.C ? STB_TEXTEDIT_K_WORDLEFT : STB_TEXTEDIT_K_LEFT) | shift; break;
    case IKeyPress::kRight: code = (k.C ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_RIGHT) | shift; break;
    // With a single row, Up and Home both go to the start of the text, Down and End to its end.
    case IKeyPress::kHome: case IKeyPress::kUp: code = STB_TEXTEDIT_K_LINESTART | shift; break;
    case IKeyPress::kEnd: case IKeyPress::kDown: code = STB_TEXTEDIT_K_LINEEND | shift; break;
    case IKeyPress::kNone:
      // Ctrl+A, Ctrl+Z and Ctrl+Y arrive as lowercase text with C set, as both translators produce
      // them.
      if (k.C) {
        if (k.utf8 == "a") SelectAll();
        else if (k.utf8 == "z") stb_textedit_key(&mImpl->line, &mImpl->state, STB_TEXTEDIT_K_UNDO);
        else if (k.utf8 == "y") stb_textedit_key(&mImpl->line, &mImpl->state, STB_TEXTEDIT_K_REDO);
        return;  // other shortcuts type nothing
      }
      // Text without Control is typed, whether Alt is held or not.
      Type(k.utf8);
      return;
    default: return;  // Return, Escape, Tab and the rest belong to the entry's owner
  }
  stb_textedit_key(&mImpl->line, &mImpl->state, code);
}

// x is measured from the text's start in the measure's units; y is always 0 since the line is one
// row.
void TextEditModel::Click(float x) { stb_textedit_click(&mImpl->line, &mImpl->state, x, 0.f); }
void TextEditModel::Drag(float x) { stb_textedit_drag(&mImpl->line, &mImpl->state, x, 0.f); }

// ---- the field ----

void TextField::Key(const IKeyPress& k) {
  // Once completed or cancelled the field ignores keys and presses, so its state never changes
  // again.
  if (mState != State::kEditing) return;
  if (k.key == IKeyPress::kReturn)
    mState = State::kCompleted;
  else if (k.key == IKeyPress::kEscape)
    mState = State::kCancelled;
  else
    mModel.Key(k);
}

void TextField::Press(bool inside, float x, unsigned long time) {
  if (mState != State::kEditing) return;
  if (!inside) {
    mState = State::kCompleted;
    return;
  }
  // The difference is taken in 32 bits, so it holds across the wrap of X server time: from
  // 0xFFFFFF00 to 0x50 it is 0x150, 336 ms, a double click.
  const bool second = mHasLastPress && static_cast<uint32_t>(time - mLastPress) < kDoubleClickMs;
  // A third click starts over: it is the first of the next pair.
  mHasLastPress = !second;
  mLastPress = time;
  // The second click selects the whole text and starts no drag.
  if (second) {
    mModel.SelectAll();
    mDragging = false;
    return;
  }
  mModel.Click(x);
  // The drag lasts until Release; Motion extends the selection from this click.
  mDragging = true;
}

void TextField::Motion(float x) {
  if (mState == State::kEditing && mDragging) mModel.Drag(x);
}

}  // namespace igraphics
}  // namespace iplug
