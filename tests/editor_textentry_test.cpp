// The one-line text entry: its editing model, the key translations from X and from the VST 3
// view, and the inline entry in the graphics context (completion, cancel, drawing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/TextEdit.h"
#include "graphics/utf8.h"

using namespace iplug::igraphics;

namespace {

using K = IKeyPress;

TEST(TextEditModel, StartsWithEverythingSelectedAndTypingReplacesIt) {
  TextEditModel m("Bass", 255);
  EXPECT_EQ(m.SelStart(), 0);
  EXPECT_EQ(m.SelEnd(), 4);
  m.Type("Lead");
  EXPECT_EQ(m.Text(), "Lead");
  EXPECT_EQ(m.Caret(), 4);
  EXPECT_EQ(m.SelStart(), m.SelEnd());
}

TEST(TextEditModel, CaretKeysSelectionAndDeletion) {
  struct Step {
    IKeyPress key;
    std::string text;
    int caret, selStart, selEnd;
  };
  TextEditModel m("abcdef", 255);
  const Step steps[] = {
      {K(K::kHome), "abcdef", 0, 0, 0},
      {K(K::kRight), "abcdef", 1, 1, 1},
      {K(K::kDelete), "acdef", 1, 1, 1},
      {K(K::kBackspace), "cdef", 0, 0, 0},
      {K(K::kBackspace), "cdef", 0, 0, 0},  // nothing left of the caret
      {K(K::kEnd), "cdef", 4, 4, 4},
      {K(K::kDelete), "cdef", 4, 4, 4},     // nothing right of it
      {K(K::kLeft, true), "cdef", 3, 3, 4},
      {K(K::kLeft, true), "cdef", 2, 2, 4},
      {K(K::kBackspace), "cd", 2, 2, 2},
      {K(K::kHome, true), "cd", 0, 0, 2},
      {IKeyPress::Text("x"), "x", 1, 1, 1},
      {K(K::kLeft), "x", 0, 0, 0},
      {IKeyPress::Text("\xc3\xa9"), "\xc3\xa9x", 1, 1, 1},
      {K(K::kReturn), "\xc3\xa9x", 1, 1, 1},  // the owner's key: the model ignores it
      {K(K::kEscape), "\xc3\xa9x", 1, 1, 1},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    m.Key(s.key);
    EXPECT_EQ(m.Text(), s.text);
    EXPECT_EQ(m.Caret(), s.caret);
    EXPECT_EQ(m.SelStart(), s.selStart);
    EXPECT_EQ(m.SelEnd(), s.selEnd);
  }
}

TEST(TextEditModel, ShortcutsSelectAllAndTypeNothing) {
  TextEditModel m("abc", 255);
  m.Key(K(K::kEnd));
  IKeyPress ctrlA = IKeyPress::Text("a");
  ctrlA.C = true;
  m.Key(ctrlA);
  EXPECT_EQ(m.SelStart(), 0);
  EXPECT_EQ(m.SelEnd(), 3);
  IKeyPress ctrlQ = IKeyPress::Text("q");
  ctrlQ.C = true;
  m.Key(ctrlQ);
  EXPECT_EQ(m.Text(), "abc");
}

TEST(TextEditModel, TheByteLimitNeverSplitsACharacter) {
  TextEditModel m("", 5);
  m.Type("ab\xc3\xa9");  // 4 bytes
  EXPECT_EQ(m.Text(), "ab\xc3\xa9");
  m.Type("\xc3\xa9");    // 2 more would make 6
  EXPECT_EQ(m.Text(), "ab\xc3\xa9");
  m.Type("z");
  EXPECT_EQ(m.Text(), "ab\xc3\xa9z");
  m.Type("z");
  EXPECT_EQ(m.Text(), "ab\xc3\xa9z");
  // A longer starting text is cut the same way.
  TextEditModel cut("\xe2\x82\xac\xe2\x82\xac", 5);  // two 3-byte characters
  EXPECT_EQ(cut.Text(), "\xe2\x82\xac");
}

TEST(TextEditModel, ControlCharactersAndInvalidBytesNeverEnter) {
  TextEditModel m("a\tb\xff" "c", 255);
  EXPECT_EQ(m.Text(), "ab\xef\xbf\xbd" "c");  // the bad byte as U+FFFD, the tab dropped
  m.Key(K(K::kEnd));
  m.Type("\n\x01" "d\x7f\xc2\x85" "e\xfe");
  EXPECT_EQ(m.Text(), "ab\xef\xbf\xbd" "cde");
  EXPECT_TRUE(IsValidUTF8(m.Text()));
}

TEST(TextEditModel, AClickPlacesTheCaretByWidth) {
  // Every character 10 units wide.
  TextEditModel m("abcdef", 255, [](const std::string& s) { return 10.f * static_cast<float>(s.size()); });
  m.Click(31.f);
  EXPECT_EQ(m.Caret(), 3);
  m.Drag(58.f);
  EXPECT_EQ(m.SelStart(), 3);
  EXPECT_EQ(m.SelEnd(), 6);
  m.Click(-5.f);
  EXPECT_EQ(m.Caret(), 0);
}

// The inline field's rules around the model: how it ends, and the pointer inside it. Widths
// count one unit per character (no measure given).
TEST(TextField, ReturnAndAClickOutsideCommitEscapeCancelsAPressInsidePlacesTheCaret) {
  using S = TextField::State;
  {
    TextField f("Bass", 255);
    f.Key(IKeyPress::Text("Lead"));
    f.Key(K(K::kBackspace));
    EXPECT_EQ(f.GetState(), S::kEditing);
    f.Key(K(K::kReturn));
    EXPECT_EQ(f.GetState(), S::kCompleted);
    EXPECT_EQ(f.Model().Text(), "Lea");
    f.Key(IKeyPress::Text("x"));  // ended: nothing more is taken
    EXPECT_EQ(f.Model().Text(), "Lea");
  }
  {
    TextField f("Bass", 255);
    f.Key(IKeyPress::Text("Lead"));
    f.Key(K(K::kEscape));
    EXPECT_EQ(f.GetState(), S::kCancelled);
  }
  {
    TextField f("Bass", 255);
    f.Key(K(K::kTab));  // the entry's own keys other than Return and Escape change nothing
    EXPECT_EQ(f.GetState(), S::kEditing);
    EXPECT_EQ(f.Model().Text(), "Bass");
    f.Press(false, 0, 0);
    EXPECT_EQ(f.GetState(), S::kCompleted) << "a click outside keeps what was typed";
  }
  {
    TextField f("abcdef", 255);
    f.Motion(4.f);  // no button down: no selection
    EXPECT_EQ(f.Model().SelStart(), 0);
    EXPECT_EQ(f.Model().SelEnd(), 6);
    f.Press(true, 2.f, 1000);
    EXPECT_EQ(f.GetState(), S::kEditing);
    EXPECT_EQ(f.Model().Caret(), 2);
    EXPECT_EQ(f.Model().SelStart(), f.Model().SelEnd());
    f.Motion(4.f);
    EXPECT_EQ(f.Model().SelStart(), 2);
    EXPECT_EQ(f.Model().SelEnd(), 4);
    f.Release();
    f.Motion(6.f);  // released: the selection stays
    EXPECT_EQ(f.Model().SelEnd(), 4);
    f.Key(IKeyPress::Text("X"));
    EXPECT_EQ(f.Model().Text(), "abXef");
  }
}

// The field's click rules: the click that opens it selects the whole name; a second click soon
// after it (a double click) keeps the whole name selected, so typing replaces it; a single click
// later, or any click in a field not opened by a click, places the caret. Every character is 1 unit
// wide; times in milliseconds.
TEST(TextField, ADoubleClickSelectsEverythingAndTypingReplacesIt) {
  struct Press {
    float x;
    unsigned long time;
  };
  struct Case {
    const char* what;
    bool openedByPress;
    unsigned long openedAt;
    std::vector<Press> presses;
    std::string typed;
    std::string result;
  };
  const Case cases[] = {
      {"no click in the field: typing replaces", true, 1000, {}, "New", "New"},
      {"double click: the second click keeps all selected", true, 1000, {{4.f, 1200}}, "New", "New"},
      {"double click with X time wrapping", true, 0xFFFFFF00ul, {{4.f, 0x40}}, "New", "New"},
      {"a single click later places the caret", true, 1000, {{4.f, 1400}}, "New", "AmbeNewr"},
      {"a field not opened by a click: a click places the caret", false, 0, {{4.f, 100}}, "New", "AmbeNewr"},
      {"a double click inside the open field selects all", true, 1000, {{2.f, 5000}, {2.f, 5150}}, "New", "New"},
      {"a third click starts a new pair: it places the caret", true, 1000, {{4.f, 1100}, {2.f, 1200}}, "New", "AmNewber"},
      {"clicks far apart each place the caret", true, 1000, {{2.f, 2000}, {4.f, 3000}}, "X", "AmbeXr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextField f("Amber", 255);
    if (c.openedByPress) f.OpenedByPressAt(c.openedAt);
    for (const Press& p : c.presses) {
      f.Press(true, p.x, p.time);
      f.Release();
    }
    f.Key(IKeyPress::Text(c.typed));
    EXPECT_EQ(f.Model().Text(), c.result);
    EXPECT_EQ(f.GetState(), TextField::State::kEditing);
  }
}

TEST(TextEntryKeys, FromXKeyEvents) {
  struct Case {
    unsigned long keysym;
    const char* text;
    unsigned state;
    IKeyPress::EKey key;
    std::string utf8;
    bool shift, ctrl;
  };
  const Case cases[] = {
      {0xff08, "\b", 0, K::kBackspace, "", false, false},
      {0xffff, "\x7f", 0, K::kDelete, "", false, false},
      {0xff9f, "", 0, K::kDelete, "", false, false},  // keypad Delete
      {0xff51, "", 1, K::kLeft, "", true, false},
      {0xff53, "", 4, K::kRight, "", false, true},
      {0xff50, "", 0, K::kHome, "", false, false},
      {0xff57, "", 0, K::kEnd, "", false, false},
      {0xff0d, "\r", 0, K::kReturn, "", false, false},
      {0xff8d, "\r", 0, K::kReturn, "", false, false},  // keypad Enter
      {0xff1b, "\x1b", 0, K::kEscape, "", false, false},
      {0x61, "a", 0, K::kNone, "a", false, false},
      {0x41, "A", 1, K::kNone, "A", true, false},
      {0x61, "\x01", 4, K::kNone, "a", false, true},     // Ctrl+A keeps its letter
      {0xe9, "", 0, K::kNone, "\xc3\xa9", false, false},  // Latin-1 keysym without text
      {0x10020ac, "", 0, K::kNone, "\xe2\x82\xac", false, false},  // Unicode keysym
      {0xe9, "\xc3\xa9", 0, K::kNone, "\xc3\xa9", false, false},
      {0xffe1, "", 1, K::kOther, "", true, false},  // Shift alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    const IKeyPress k = KeyPressFromX(c.keysym, c.text, c.state);
    EXPECT_EQ(k.key, c.key);
    EXPECT_EQ(k.utf8, c.utf8);
    EXPECT_EQ(k.S, c.shift);
    EXPECT_EQ(k.C, c.ctrl);
  }
}

// Xlib writes a key's text in the encoding of the host's locale: UTF-8 on desktops, Latin-1 in
// the "C" locale. Either way the field takes the character, never its bytes read the other way.
TEST(TextEntryKeys, LookupTextInTheLocalesEncoding) {
  struct Case {
    std::string bytes;
    bool utf8Locale;
    std::string utf8;
  };
  const Case cases[] = {
      {"\xe9", false, "\xc3\xa9"},           // e acute, Latin-1
      {"\xc3\xa9", true, "\xc3\xa9"},       // the same in UTF-8: not "A tilde, copyright"
      {"\xd0\xb0", true, "\xd0\xb0"},       // Cyrillic a, from a Russian layout
      {"\xce\xb1", true, "\xce\xb1"},       // Greek alpha
      {"a", false, "a"},
      {"a", true, "a"},
      {"\r", true, ""},                      // control characters are keys, not text
      {"\x7f", false, ""},
      {"\xc3", true, "\xef\xbf\xbd"},       // cut short: the replacement character
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + (c.utf8Locale ? " in UTF-8" : " in Latin-1"));
    EXPECT_EQ(KeyTextFromXLookup(c.bytes.data(), static_cast<int>(c.bytes.size()), c.utf8Locale), c.utf8);
  }
}

TEST(TextEntryKeys, FromTheVST3View) {
  struct Case {
    char16_t key;
    int16_t code, mods;
    IKeyPress::EKey expected;
    std::string utf8;
  };
  const Case cases[] = {
      {0, 1, 0, K::kBackspace, ""}, {0, 4, 0, K::kReturn, ""}, {0, 19, 0, K::kReturn, ""},
      {0, 6, 0, K::kEscape, ""},    {0, 9, 0, K::kEnd, ""},    {0, 10, 0, K::kHome, ""},
      {0, 11, 0, K::kLeft, ""},     {0, 13, 0, K::kRight, ""}, {0, 22, 0, K::kDelete, ""},
      {0, 7, 0, K::kNone, " "},     {u'x', 0, 0, K::kNone, "x"}, {u'\u20ac', 0, 0, K::kNone, "\xe2\x82\xac"},
      {0xD800, 0, 0, K::kOther, ""}, {0, 40, 0, K::kOther, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const IKeyPress k = KeyPressFromVST3(c.key, c.code, c.mods);
    EXPECT_EQ(k.key, c.expected);
    EXPECT_EQ(k.utf8, c.utf8);
  }
  const IKeyPress shiftLeft = KeyPressFromVST3(0, 11, 1);
  EXPECT_TRUE(shiftLeft.S);
  const IKeyPress ctrlA = KeyPressFromVST3(u'A', 0, 4);
  EXPECT_TRUE(ctrlA.C);
  EXPECT_EQ(ctrlA.utf8, "a");
}

TEST(UTF8, CutNeverSplitsAndLineTextHasNoControls) {
  EXPECT_EQ(CutUTF8("abc", 2), "ab");
  EXPECT_EQ(CutUTF8("a\xc3\xa9", 2), "a");
  EXPECT_EQ(CutUTF8("a\xc3\xa9", 3), "a\xc3\xa9");
  EXPECT_EQ(CutUTF8("\xf0\x9f\x8e\xb9z", 3), "");
  EXPECT_EQ(CutUTF8("a\xff\xfe", 2), "a\xff");  // an invalid byte counts as one
  EXPECT_EQ(SanitizeLineText("a\tb\x7f\xc2\x85\xc2\xa0"), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xc2\xa0");
}

}  // namespace
