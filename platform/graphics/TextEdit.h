#pragma once
// The editing of a one-line text entry: the model (caret, selection, typed UTF-8, Backspace and
// Delete, Home and End, arrows, a length limit in bytes that never splits a character) over
// stb_textedit, the key presses that drive it, and their translation from X key events and from
// the VST 3 view's onKeyDown; and the rules of the inline field around it (TextField). Showing
// the field is the platform dialogue's.
#include <functional>
#include <memory>
#include <string>

#include "graphics/IGraphicsStructs.h"

namespace iplug {
namespace igraphics {

// One key press. key names the editing keys; a printable key carries its text in utf8 (key is
// then kNone). Modifiers as on the keyboard.
struct IKeyPress {
  enum EKey {
    kNone = 0,
    kBackspace, kDelete, kLeft, kRight, kUp, kDown, kHome, kEnd, kReturn, kEscape, kTab,
    kOther  // any other non-printing key (function keys, modifiers alone)
  };
  EKey key = kNone;
  std::string utf8;
  bool S = false, C = false, A = false;

  IKeyPress() = default;
  IKeyPress(EKey k, bool shift = false, bool ctrl = false, bool alt = false) : key(k), S(shift), C(ctrl), A(alt) {}
  static IKeyPress Text(const std::string& s) {
    IKeyPress k;
    k.utf8 = s;
    return k;
  }
};

// From an X KeyPress: the keysym, the text XLookupString (or Xutf8LookupString) gave for it and
// the event's modifier state.
IKeyPress KeyPressFromX(unsigned long keysym, const char* text, unsigned int state);
// The text XLookupString wrote for a key, as UTF-8 without control characters. Xlib writes it in
// the encoding of the process's locale, which the host chooses: UTF-8 on today's desktops (where
// Cyrillic and Greek layouts give their letters too), Latin-1 in the "C" locale.
std::string KeyTextFromXLookup(const char* bytes, int n, bool utf8Locale);
// Whether the process's locale (LC_CTYPE) writes UTF-8.
bool LocaleIsUTF8();
// From IPlugView::onKeyDown: the UTF-16 character (0 when none), the virtual key code of the
// VST 3 SDK's VirtualKeyCodes and its KeyModifier bits.
IKeyPress KeyPressFromVST3(char16_t key, int16_t keyCode, int16_t modifiers);

// The editing model of one line of text.
class TextEditModel {
 public:
  // maxBytes: the longest UTF-8 text the line may hold (a character that would pass it is not
  // taken). measure gives the width of a text in the entry's style (design units); without one,
  // every character counts 1.
  TextEditModel(const std::string& text, int maxBytes, std::function<float(const std::string&)> measure = {});
  ~TextEditModel();
  TextEditModel(const TextEditModel&) = delete;
  TextEditModel& operator=(const TextEditModel&) = delete;

  // The text (valid UTF-8).
  std::string Text() const;
  // Caret and selection in characters; the selection is [SelStart, SelEnd), empty when equal.
  int Caret() const;
  int SelStart() const;
  int SelEnd() const;
  int Length() const;
  // The UTF-8 text of the first n characters.
  std::string Prefix(int n) const;

  // Applies an editing key or typed text; Return, Escape and Tab are the owner's and are ignored.
  // Ctrl+A selects everything.
  void Key(const IKeyPress& k);
  // Types text (control characters and invalid bytes are dropped).
  void Type(const std::string& utf8);
  void SelectAll();
  // A click or drag at x (design units from the text's start).
  void Click(float x);
  void Drag(float x);

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

// The inline text field's rules over its model: Return completes, Escape cancels, a press outside
// completes with what was typed; a press inside places the caret and dragging from it selects.
// A press inside that follows the press before it (the one that opened the field included)
// within kDoubleClickMs is the second click of a double click: it selects the whole text, so
// that typing replaces it. x positions are measured from the text's start, in the model's units;
// times are the pointer events' times in milliseconds (X server time, which wraps at 32 bits).
class TextField {
 public:
  enum class State { kEditing, kCompleted, kCancelled };
  static constexpr unsigned long kDoubleClickMs = 400;
  TextField(const std::string& text, int maxBytes, std::function<float(const std::string&)> measure = {})
      : mModel(text, maxBytes, std::move(measure)) {}
  // The field was opened by a press at time (the first click of what may be a double click).
  void OpenedByPressAt(unsigned long time) {
    mLastPress = time;
    mHasLastPress = true;
  }
  void Key(const IKeyPress& k);
  void Press(bool inside, float x, unsigned long time);
  void Motion(float x);
  void Release() { mDragging = false; }
  State GetState() const { return mState; }
  const TextEditModel& Model() const { return mModel; }

 private:
  TextEditModel mModel;
  State mState = State::kEditing;
  bool mDragging = false;
  bool mHasLastPress = false;
  unsigned long mLastPress = 0;
};

}  // namespace igraphics
}  // namespace iplug
