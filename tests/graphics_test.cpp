// The editor's graphics layer: text cleaning, menus, the framework controls' mouse behaviour,
// the modal dialogue plumbing and the picture cache.
#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/IGraphics.h"
#include "graphics/IGraphicsEditorDelegate.h"
#include "graphics/XDialogs.h"
#include "graphics/fonts.h"
#include "graphics/utf8.h"
#include "iplug/IPlugParameter.h"
#include "support/editor.h"
#include "wdl/wdlstring.h"

using namespace iplug::igraphics;

namespace {

// A delegate with a few parameters that records what the controls send.
struct Recorder : IGEditorDelegate {
  Recorder() : IGEditorDelegate(4) {
    for (int i = 0; i < 4; ++i) GetParam(i)->InitDouble("p", 0.5, 0.0, 1.0, 0.0);
  }
  std::vector<std::pair<int, double>> sent;
  std::vector<std::string> log;
  void SendParameterValueFromUI(int idx, double v) override {
    sent.push_back({idx, v});
    IGEditorDelegate::SendParameterValueFromUI(idx, v);
  }
  void BeginInformHostOfParamChangeFromUI(int idx) override { log.push_back("begin " + std::to_string(idx)); }
  void EndInformHostOfParamChangeFromUI(int idx) override { log.push_back("end " + std::to_string(idx)); }
  void PromptHostParamContextMenu(int idx, float, float) override { log.push_back("menu " + std::to_string(idx)); }
};

// A picture of n frames of w x h made in memory.
IBitmap memoryBitmap(int w, int h, int n) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * n);
  return IBitmap(std::make_shared<APIBitmap>(s, w, h * n, 1.f), n, false, "");
}

struct Counter : IControl {
  explicit Counter(const IRECT& r, int p = iplug::kNoParameter) : IControl(r, p) {}
  int downs = 0;
  void OnMouseDown(float, float, const IMouseMod&) override { ++downs; }
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 255, 0, 0), mRECT); }
};

}  // namespace

TEST(GraphicsText, SanitizeUTF8ReplacesInvalidSequences) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Init", "Init"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                         // truncated
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"},
      {std::string("a\0b", 3), "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeUTF8(c.in), c.out) << c.in;
    EXPECT_TRUE(IsValidUTF8(SanitizeUTF8(c.in)));
  }
  EXPECT_FALSE(IsValidUTF8("a\xFF"));
}

// A word keeps its shape at every scale: its width scales with the window, glyph advances are not
// rounded to whole pixels.
TEST(GraphicsText, WordsKeepTheirShapeAtSmallScales) {
  Recorder d;
  IGraphics g(d, 400, 100, 60, 2.f);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  const IText style(24, IColor(255, 255, 255, 255), "Roboto-Regular.ttf");
  for (const char* word : {"Saw", "Triangle", "MG1 Wave"}) {
    g.Resize(400, 100, 2.f);
    const float reference = g.MeasureText(style, word).W();
    for (float scale : {0.25f, 0.375f, 0.5f}) {
      g.Resize(400, 100, scale);
      EXPECT_NEAR(g.MeasureText(style, word).W(), reference, reference * 0.01f) << word << " at " << scale;
    }
  }
}

// A text from data fits its width: first smaller down to the legible height, then narrower down
// to the legible width, and only then cut between whole characters with an ellipsis; the cut
// keeps the longest start that fits.
TEST(GraphicsText, FitTextShrinksNarrowsThenCutsBetweenCharacters) {
  Recorder d;
  IGraphics g(d, 400, 100, 60, 0.5f);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  const IText style(24, COLOR_WHITE, "Roboto-Regular.ttf");
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    float scale, width;
    bool whole;
  };
  const std::string accents = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9 d\xC3\xA9j\xC3\xA0 ";
  const Case cases[] = {
      {"Saw", 0.5f, 100, true},                            // fits as it is
      {"Sine-Tri-Square-Saw", 0.5f, 150, true},             // smaller
      {"Sine-Tri-Square-Saw", 0.25f, 180, true},            // no smaller at this size: narrower
      {accents + accents + accents, 0.25f, 150, false},     // cut, never inside a character
      {accents + accents + accents, 1.f, 60, false},
      {std::string(40, 'W'), 0.5f, 60, false},
      {"WWW", 0.5f, 1, false},                              // not even the ellipsis: nothing
  };
  for (const Case& c : cases) {
    g.Resize(400, 100, c.scale);
    const IGraphics::FittedText f = g.FitText(style, c.text.c_str(), c.width);
    const std::string where = c.text + " at " + std::to_string(c.scale);
    EXPECT_EQ(f.whole, c.whole) << where;
    EXPECT_TRUE(IsValidUTF8(f.text)) << where;
    EXPECT_LE(g.MeasureText(f.style, f.text.c_str()).W(), c.width) << where;
    EXPECT_GE(f.style.mSize * c.scale, std::min(24.f * c.scale, IGraphics::kLegibleTextPixels) - 1e-3f) << where;
    EXPECT_GE(f.style.mWidthScale, IGraphics::kMinTextWidthScale) << where;
    if (c.whole) {
      EXPECT_EQ(f.text, c.text) << where;
      continue;
    }
    if (f.text.empty()) continue;
    ASSERT_GE(f.text.size(), ellipsis.size());
    ASSERT_EQ(f.text.substr(f.text.size() - ellipsis.size()), ellipsis) << where;
    const std::string start = f.text.substr(0, f.text.size() - ellipsis.size());
    EXPECT_EQ(c.text.compare(0, start.size(), start), 0) << where;
    // Only as small and narrow as the legible limits: then one character more would not fit.
    EXPECT_FLOAT_EQ(f.style.mWidthScale, IGraphics::kMinTextWidthScale) << where;
    size_t next = start.size() + 1;
    while (next < c.text.size() && (static_cast<unsigned char>(c.text[next]) & 0xC0) == 0x80) ++next;
    std::string longer = c.text.substr(0, next);
    while (!longer.empty() && longer.back() == ' ') longer.pop_back();
    if (longer.size() > start.size()) EXPECT_GT(g.MeasureText(f.style, (longer + ellipsis).c_str()).W(), c.width) << where;
  }
}

// With the panel's small label size set, a long text is never drawn lower than that label at
// any scale from 0.25 to 2.0 (nor than its own size, when that is smaller): it is cut sooner.
TEST(GraphicsText, FittedTextIsNeverBelowTheSmallLabelAtAnyScale) {
  Recorder d;
  IGraphics g(d, 400, 100, 60, 0.5f);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  constexpr float kLabel = 14.f;
  g.SetSmallestTextSize(kLabel);
  const IText label(kLabel, COLOR_WHITE, "Roboto-Regular.ttf");
  const std::string texts[] = {
      "12-TET with a long description of its origin and tuning",
      "A very long imported wave name from a file.wav",
      std::string(60, 'W'),
  };
  for (const float style : {10.f, 24.f, 32.f})
    for (const float scale : {0.25f, 0.375f, 0.5f, 0.70710677f, 1.f, 1.5f, 2.f})
      for (const std::string& t : texts)
        for (const float width : {120.f, 200.f, 360.f}) {
          g.Resize(400, 100, scale);
          const IText text(style, COLOR_WHITE, "Roboto-Regular.ttf");
          const IGraphics::FittedText f = g.FitText(text, t.c_str(), width);
          const std::string where = t + " size " + std::to_string(style) + " at " + std::to_string(scale) +
                                    " in " + std::to_string(width);
          const float least = std::min(style, std::max(kLabel, IGraphics::kLegibleTextPixels / scale));
          EXPECT_GE(f.style.mSize, least - 1e-3f) << where;
          // Measured as drawn, in window pixels: as tall as the label, or as the style itself.
          const float tall = g.MeasureText(f.style, "Hg").H() * scale;
          const float labelTall = g.MeasureText(style < kLabel ? text : label, "Hg").H() * scale;
          EXPECT_GE(tall, labelTall - 0.01f) << where;
          EXPECT_LE(g.MeasureText(f.style, f.text.c_str()).W(), width) << where;
          EXPECT_TRUE(IsValidUTF8(f.text)) << where;
        }
}

// Characters the bundled font lacks are drawn in a system font that has them (DejaVu Sans, which
// the build installs, has the snowman and the umbrella; Roboto has neither): two such characters
// draw different pictures, where the bundled font alone draws the same box for both, and a text
// mixing them measures what it draws. Characters the bundled font has stay in it.
TEST(GraphicsText, CharactersTheFontLacksComeFromASystemFontThatHasThem) {
  const std::string roboto = std::string(VELKARIS_BUNDLE_RESOURCES) + "Roboto-Regular.ttf";
  cairo_font_face_t* own = FontFaceFor(roboto);
  ASSERT_NE(own, nullptr);
  for (const uint32_t cp : {0x41u, 0xE9u, 0x20ACu}) EXPECT_EQ(FaceForCharacter(roboto, cp), own) << cp;
  for (const uint32_t cp : {0x2603u, 0x2602u}) {
    EXPECT_NE(FaceForCharacter(roboto, cp), own) << cp;
    EXPECT_NE(FaceForCharacter(roboto, cp), nullptr) << cp;
  }
  EXPECT_EQ(FaceForCharacter(roboto, 0x10FFFDu), own) << "a character no font has keeps the bundled face";

  Recorder d;
  IGraphics g(d, 120, 60, 60, 1.f);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  const IText style(40, COLOR_WHITE, "Roboto-Regular.ttf", EAlign::Near, EVAlign::Middle);
  const auto ink = [&](const char* s) {
    g.FillRect(COLOR_BLACK, IRECT(0, 0, 120, 60));
    g.DrawText(style, s, IRECT(0, 0, 120, 60));
    std::vector<int> v;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) v.push_back(g.GetPixel(x, y).R);
    return v;
  };
  const std::vector<int> snowman = ink("\xE2\x98\x83"), umbrella = ink("\xE2\x98\x82");
  EXPECT_NE(snowman, umbrella) << "both drawn as the same box";
  int lit = 0;
  for (int v : snowman) lit += v > 128;
  EXPECT_GT(lit, 20);
  const float a = g.MeasureText(style, "a").W(), b = g.MeasureText(style, "b").W();
  const float man = g.MeasureText(style, "\xE2\x98\x83").W();
  EXPECT_NEAR(g.MeasureText(style, "a\xE2\x98\x83" "b").W(), a + man + b, 0.5f);
}

// An emoji comes from the colour emoji font (Noto Color Emoji, which the build installs, as most
// desktops do): drawn in colour at every size, and drawing goes on afterwards (a font Cairo could
// not scale would stop all drawing on the context).
TEST(GraphicsText, EmojiAreDrawnInColourAndDrawingGoesOn) {
  Recorder d;
  IGraphics g(d, 200, 60, 60, 1.f);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  for (const float size : {9.f, 16.f, 32.f, 48.f}) {
    const IText style(size, COLOR_WHITE, "Roboto-Regular.ttf", EAlign::Near, EVAlign::Middle);
    g.FillRect(COLOR_BLACK, IRECT(0, 0, 200, 60));
    g.DrawText(style, "a\xF0\x9F\x8D\x8E" "b", IRECT(0, 0, 200, 60));  // a, U+1F34E red apple, b
    int coloured = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) {
        const IColor c = g.GetPixel(x, y);
        coloured += c.R > 120 && c.R > c.G + 60 && c.R > c.B + 60;  // red
      }
    EXPECT_GT(coloured, 3) << "size " << size;
    g.FillRect(IColor(255, 0, 255, 0), IRECT(150, 30, 160, 40));
    EXPECT_EQ(g.GetPixel(155, 35), IColor(255, 0, 255, 0)) << "size " << size;
  }
}

TEST(GraphicsText, AnInvalidStringDoesNotStopLaterDrawing) {
  Recorder d;
  IGraphics g(d, 100, 50, 60, 1.f);
  g.DrawText(IText(20, COLOR_WHITE), "bad \xFF\xFE name", IRECT(0, 0, 100, 25));
  g.FillRect(IColor(255, 0, 255, 0), IRECT(50, 30, 60, 40));
  EXPECT_EQ(g.GetPixel(55, 35), IColor(255, 0, 255, 0));
}

TEST(GraphicsMenu, InsertsAtMinOfIndexAndCountAndTicksOneItem) {
  IPopupMenu m;
  m.AddItem("a");
  m.AddItem("b", 0);
  m.AddItem("c", 99);
  m.AddItem("d", -1, IPopupMenu::Item::kDisabled);
  auto* sub = new IPopupMenu();
  m.AddItem("sub", sub);
  m.AddSeparator();
  ASSERT_EQ(m.NItems(), 6);
  EXPECT_STREQ(m.GetItemText(0), "b");
  EXPECT_STREQ(m.GetItemText(1), "a");
  EXPECT_STREQ(m.GetItemText(2), "c");
  EXPECT_FALSE(m.IsChoosable(3));  // disabled
  EXPECT_FALSE(m.IsChoosable(4));  // opens a submenu
  EXPECT_FALSE(m.IsChoosable(5));  // separator
  EXPECT_TRUE(m.IsChoosable(2));
  m.SetItemChecked(0, true);
  m.CheckItemAlone(2);
  for (int i = 0; i < m.NItems(); ++i) EXPECT_EQ(m.IsItemChecked(i), i == 2);
  m.SetChosenItemIdx(2);
  m.Clear();
  EXPECT_EQ(m.NItems(), 0);
  EXPECT_EQ(m.GetChosenItemIdx(), -1);
}

TEST(GraphicsMenu, ChoiceReachesTheControlAndDismissalGivesNone) {
  Recorder d;
  IGraphics g(d, 100, 100);
  testsupport::ScriptedDialogs dialogs;
  g.SetDialogs(&dialogs);
  struct Picker : Counter {
    using Counter::Counter;
    IPopupMenu* got = reinterpret_cast<IPopupMenu*>(1);
    int idx = -2;
    void OnPopupMenuSelection(IPopupMenu* m, int) override {
      got = m;
      idx = m ? m->GetChosenItemIdx() : -1;
    }
  };
  auto* c = new Picker(IRECT(0, 0, 10, 10));
  g.AttachControl(c);
  IPopupMenu menu;
  menu.AddItem("one");
  auto* sub = new IPopupMenu();
  sub->AddItem("x");
  sub->AddItem("y");
  menu.AddItem("more", sub);
  dialogs.menuChoices.push_back({1, 1});
  g.CreatePopupMenu(*c, menu, IRECT(5, 5, 5, 5));
  EXPECT_EQ(c->got, sub);
  EXPECT_EQ(c->idx, 1);
  dialogs.menuChoices.push_back({1});  // the submenu's own entry is no choice
  g.CreatePopupMenu(*c, menu, IRECT());
  EXPECT_EQ(c->got, nullptr);
  g.CreatePopupMenu(*c, menu, IRECT());  // nothing scripted: dismissed
  EXPECT_EQ(c->got, nullptr);
}

namespace {

// Menus of fixed geometry: 100 pixels wide, items 20 high (separators 10) from 4 down.
struct FakeMenuView : MenuTracker::View {
  int opened = 0, closed = 0, changed = 0;
  void Measure(IPopupMenu& menu, int& w, int& h, std::vector<int>& rowY) override {
    rowY.clear();
    int y = 4;
    for (int i = 0; i < menu.NItems(); ++i) {
      rowY.push_back(y);
      y += menu.GetItem(i)->GetIsSeparator() ? 10 : 20;
    }
    w = 100;
    h = y + 4;
  }
  void Opened(const MenuTracker::Level&) override { ++opened; }
  void Closing(const MenuTracker::Level&) override { ++closed; }
  void Changed(const MenuTracker::Level&) override { ++changed; }
};

// a, separator, b (disabled), c, sub > {x, y (disabled), z}, d
struct SampleMenu {
  IPopupMenu top;
  IPopupMenu* sub = new IPopupMenu();
  SampleMenu() {
    top.AddItem("a");
    top.AddSeparator();
    top.AddItem("b", -1, IPopupMenu::Item::kDisabled);
    top.AddItem("c");
    sub->AddItem("x");
    sub->AddItem("y", -1, IPopupMenu::Item::kDisabled);
    sub->AddItem("z");
    top.AddItem("sub", sub);
    top.AddItem("d");
  }
};

}  // namespace

TEST(GraphicsMenu, KeysWalkTheEnabledItemsAndSubmenus) {
  using K = IKeyPress;
  using S = MenuTracker::State;
  struct Case {
    std::vector<K::EKey> keys;
    S state;
    int level;   // 0: the chosen item is in the top menu, 1: in the submenu
    int chosen;  // its index; for an open menu the number of open levels
  };
  const Case cases[] = {
      {{K::kDown, K::kReturn}, S::kChosen, 0, 0},
      {{K::kDown, K::kDown, K::kReturn}, S::kChosen, 0, 3},  // the separator and b are skipped
      {{K::kUp, K::kReturn}, S::kChosen, 0, 5},              // from nothing up: the last item
      {{K::kUp, K::kUp, K::kUp, K::kUp, K::kReturn}, S::kChosen, 0, 0},
      {{K::kUp, K::kDown, K::kReturn}, S::kChosen, 0, 0},    // wraps round
      {{K::kDown, K::kDown, K::kDown, K::kRight}, S::kOpen, 0, 2},
      {{K::kDown, K::kDown, K::kDown, K::kRight, K::kReturn}, S::kChosen, 1, 0},
      {{K::kDown, K::kDown, K::kDown, K::kRight, K::kDown, K::kReturn}, S::kChosen, 1, 2},  // y is disabled
      {{K::kDown, K::kDown, K::kDown, K::kReturn, K::kUp, K::kReturn}, S::kChosen, 1, 2},
      {{K::kDown, K::kDown, K::kDown, K::kRight, K::kLeft}, S::kOpen, 0, 1},
      {{K::kDown, K::kDown, K::kDown, K::kRight, K::kLeft, K::kDown, K::kReturn}, S::kChosen, 0, 5},
      {{K::kLeft, K::kRight, K::kReturn}, S::kOpen, 0, 1},   // nothing highlighted: nothing happens
      {{K::kDown, K::kRight}, S::kOpen, 0, 1},               // Right on a plain item chooses nothing
      {{K::kDown, K::kEscape}, S::kDismissed, 0, -1},
      {{K::kDown, K::kDown, K::kDown, K::kRight, K::kEscape}, S::kDismissed, 0, -1},
      {{K::kDown, K::kHome, K::kTab, K::kReturn}, S::kChosen, 0, 0},  // other keys do nothing
  };
  for (const Case& c : cases) {
    SampleMenu m;
    FakeMenuView view;
    MenuTracker t(view, 1000, 1000);
    ASSERT_TRUE(t.Open(m.top, 10, 10));
    std::string trace;
    for (K::EKey k : c.keys) {
      trace += std::to_string(k) + " ";
      t.Key(k);
    }
    EXPECT_EQ(t.GetState(), c.state) << trace;
    if (c.state == S::kOpen) {
      EXPECT_EQ(static_cast<int>(t.GetLevels().size()), c.chosen) << trace;
      EXPECT_EQ(t.GetChosenMenu(), nullptr) << trace;
    } else if (c.state == S::kChosen) {
      IPopupMenu* expected = c.level == 0 ? &m.top : m.sub;
      EXPECT_EQ(t.GetChosenMenu(), expected) << trace;
      EXPECT_EQ(expected->GetChosenItemIdx(), c.chosen) << trace;
    } else {
      EXPECT_EQ(t.GetChosenMenu(), nullptr) << trace;
    }
    t.Close();
    EXPECT_EQ(view.opened, view.closed) << trace << ": every window that opened went";
  }
}

// Rows of the sample menu opened at (10, 10): a at 14..34, separator, b 44..64, c 64..84,
// sub 84..104, d 104..124; the submenu opens at (108, 80) with x 84..104, y 104..124, z 124..144.
TEST(GraphicsMenu, ThePointerHighlightsOpensSubmenusAndChoosesOnRelease) {
  using S = MenuTracker::State;
  SampleMenu m;
  FakeMenuView view;
  MenuTracker t(view, 1000, 1000);
  ASSERT_TRUE(t.Open(m.top, 10, 10));
  // The release of the click that opened the menu chooses nothing; a later one does.
  t.Release(50, 20, true);
  EXPECT_EQ(t.GetState(), S::kOpen);
  t.Release(50, 20, false);
  EXPECT_EQ(t.GetState(), S::kChosen);
  EXPECT_EQ(m.top.GetChosenItemIdx(), 0);
  t.Close();

  MenuTracker u(view, 1000, 1000);
  ASSERT_TRUE(u.Open(m.top, 10, 10));
  u.Motion(50, 70);  // c
  EXPECT_EQ(u.GetLevels()[0].hover, 3);
  u.Motion(50, 90);  // sub: its submenu opens beside it
  ASSERT_EQ(u.GetLevels().size(), 2u);
  EXPECT_EQ(u.GetLevels()[1].x, 108);
  EXPECT_EQ(u.GetLevels()[1].y, 80);
  u.Motion(150, 100);  // x in the submenu
  EXPECT_EQ(u.GetLevels()[1].hover, 0);
  u.Release(150, 120, true);  // y: disabled; moved, so no longer the opening click
  EXPECT_EQ(u.GetState(), S::kOpen);
  u.Press(150, 140);  // a press inside does nothing
  u.Release(500, 500, false);  // a release outside does nothing
  EXPECT_EQ(u.GetState(), S::kOpen);
  u.Motion(50, 110);  // d: the submenu closes
  EXPECT_EQ(u.GetLevels().size(), 1u);
  u.Motion(50, 90);
  u.Release(150, 140, true);  // z
  EXPECT_EQ(u.GetState(), S::kChosen);
  EXPECT_EQ(u.GetChosenMenu(), m.sub);
  EXPECT_EQ(m.sub->GetChosenItemIdx(), 2);
  u.Close();

  MenuTracker v(view, 1000, 1000);
  ASSERT_TRUE(v.Open(m.top, 10, 10));
  v.Release(50, 90, false);  // sub's own item is no choice: it opens the submenu
  EXPECT_EQ(v.GetState(), S::kOpen);
  EXPECT_EQ(v.GetLevels().size(), 2u);
  v.Press(5, 5);  // outside: dismissed
  EXPECT_EQ(v.GetState(), S::kDismissed);
  EXPECT_EQ(v.GetChosenMenu(), nullptr);
  v.Close();
  EXPECT_EQ(view.opened, view.closed);

  IPopupMenu empty;
  MenuTracker w(view, 1000, 1000);
  EXPECT_FALSE(w.Open(empty, 0, 0));
  EXPECT_TRUE(w.GetLevels().empty());
}

TEST(GraphicsMenu, MenusStayOnTheScreen) {
  SampleMenu m;  // 100 x 118, its submenu 100 x 68
  FakeMenuView view;
  struct Case {
    int sx, sy;
    int x, y, subX, subY;
  };
  const Case cases[] = {
      {10, 10, 10, 10, 108, 80},
      {450, 10, 400, 10, 302, 80},   // no room on the right: the menu moves left, its submenu opens left of it
      {350, 10, 350, 10, 252, 80},   // room for the menu, none for the submenu
      {10, 450, 10, 382, 108, 432},  // no room below: the menu moves up, the submenu too
      {-20, 10, 0, 10, 98, 80},
  };
  for (const Case& c : cases) {
    MenuTracker t(view, 500, 500);
    ASSERT_TRUE(t.Open(m.top, c.sx, c.sy));
    const MenuTracker::Level& top = t.GetLevels()[0];
    EXPECT_EQ(top.x, c.x) << c.sx << "," << c.sy;
    EXPECT_EQ(top.y, c.y) << c.sx << "," << c.sy;
    t.Motion(top.x + 50, top.y + 90);  // sub
    ASSERT_EQ(t.GetLevels().size(), 2u);
    EXPECT_EQ(t.GetLevels()[1].x, c.subX) << c.sx << "," << c.sy;
    EXPECT_EQ(t.GetLevels()[1].y, c.subY) << c.sx << "," << c.sy;
    t.Close();
  }
}

// The ticked item's mark: ink on the stroke from its low point up to the right, none in the
// top-left corner of its box (a missing-glyph box is a frame with ink all round).
TEST(GraphicsMenu, TheTickIsAMarkNotTheMissingGlyphBox) {
  Recorder d;
  IGraphics g(d, 200, 200);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  IPopupMenu menu("");
  menu.AddItem("Saw");
  menu.AddItem("Square");
  menu.CheckItemAlone(1);
  int w = 0, h = 0;
  std::vector<int> rowY;
  MeasureMenu(g, menu, w, h, rowY);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  PaintMenu(cr, g, menu, w, h, -1, rowY);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const auto bright = [&](int x, int y) {
    const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         y * cairo_image_surface_get_stride(s))[x];
    return ((p >> 8) & 0xFF) > 140;
  };
  // The ink in the mark's column (left of the text) of each row.
  const auto ink = [&](int row, int& l, int& t, int& r, int& b) {
    l = t = 1 << 20;
    r = b = -1;
    for (int y = rowY[row]; y < rowY[row] + 24; ++y)
      for (int x = 2; x < 26; ++x)
        if (bright(x, y)) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  };
  int l, t, r, b;
  ink(0, l, t, r, b);
  EXPECT_LT(r, 0) << "an item without a tick has none";
  ink(1, l, t, r, b);
  ASSERT_GE(r - l, 6) << "the ticked item has a mark";
  ASSERT_GE(b - t, 6);
  int corner = 0;
  for (int y = t; y < t + (b - t) / 3; ++y)
    for (int x = l; x < l + (r - l) / 3; ++x) corner += bright(x, y);
  EXPECT_EQ(corner, 0) << "the top-left corner of the mark is empty";
  EXPECT_TRUE(bright(r - 1, t + 1) || bright(r, t) || bright(r - 1, t)) << "the long stroke reaches the top right";
  cairo_surface_destroy(s);
}

TEST(GraphicsControls, KnobDragFollowsGearingFineKeysWheelAndDefault) {
  Recorder d;
  IGraphics g(d, 200, 200);
  auto* k = new IBKnobControl(0, 0, memoryBitmap(80, 80, 65), 0, EDirection::Vertical, 4.0);
  g.AttachControl(k);
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.5);
  g.OnMouseDown(40, 40, IMouseMod(true));
  g.OnMouseDrag(40, 0, 0, -80, IMouseMod(true));  // the control's height upward: 1 / gearing
  EXPECT_NEAR(k->GetValue(), 0.75, 1e-9);
  g.OnMouseDrag(40, 0, 0, -80, IMouseMod(true, false, true));  // Shift: ten times finer
  EXPECT_NEAR(k->GetValue(), 0.775, 1e-9);
  g.OnMouseDrag(40, 0, 0, 800, IMouseMod(true));
  EXPECT_EQ(k->GetValue(), 0.0);  // clamped
  g.OnMouseUp(40, 0, IMouseMod(true));
  EXPECT_EQ(d.log, (std::vector<std::string>{"begin 0", "end 0"}));
  EXPECT_EQ(d.sent.back(), std::make_pair(0, 0.0));
  g.OnMouseWheel(40, 40, IMouseMod(), 3);
  EXPECT_NEAR(k->GetValue(), 0.03, 1e-9);
  d.GetParam(0)->InitDouble("p", 0.25, 0.0, 1.0, 0.0);
  g.OnMouseDblClick(40, 40, IMouseMod(true));
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.25);
  EXPECT_DOUBLE_EQ(d.GetParam(0)->Value(), 0.25);
}

// A notch of the wheel moves a stepped parameter (a pitch of -12 .. 12) by one step, also once the
// knob has been brought back to the parameter's value.
TEST(GraphicsControls, KnobWheelMovesASteppedParameterAStepANotch) {
  Recorder d;
  IGraphics g(d, 200, 200);
  d.GetParam(2)->InitInt("pitch", 0, -12, 12);
  auto* k = new IBKnobControl(0, 0, memoryBitmap(80, 80, 65), 2, EDirection::Vertical, 4.0);
  g.AttachControl(k);
  g.UpdateControlsFromParams();
  for (int want : {1, 2, 3}) {
    g.OnMouseWheel(40, 40, IMouseMod(), 1);
    g.UpdateControlsFromParams();
    EXPECT_EQ(d.GetParam(2)->Value(), want);
  }
  g.OnMouseWheel(40, 40, IMouseMod(false, false, true), -1);  // fine: still a whole step
  EXPECT_EQ(d.GetParam(2)->Value(), 2);
}

TEST(GraphicsControls, BitmapSwitchStepsAndWraps) {
  Recorder d;
  IGraphics g(d, 200, 200);
  auto* s = new IBSwitchControl(0, 0, memoryBitmap(48, 60, 3), 1);
  g.AttachControl(s);
  s->SetValue(0.0);
  std::vector<double> seen;
  for (int i = 0; i < 4; ++i) {
    g.OnMouseDown(10, 10, IMouseMod(true));
    g.OnMouseUp(10, 10, IMouseMod(true));
    seen.push_back(s->GetValue());
  }
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 0.0, 0.5}));
  EXPECT_EQ(s->FrameForValue(0.5), 2);
}

TEST(GraphicsControls, RightPressOnAParameterControlGoesToTheHost) {
  Recorder d;
  IGraphics g(d, 200, 200);
  auto* bound = new Counter(IRECT(0, 0, 50, 50), 2);
  auto* free = new Counter(IRECT(60, 0, 110, 50), -200);
  g.AttachControl(bound);
  g.AttachControl(free);
  g.OnMouseDown(10, 10, IMouseMod(false, true));
  g.OnMouseUp(10, 10, IMouseMod(false, true));
  EXPECT_EQ(bound->downs, 0);
  EXPECT_EQ(d.log, std::vector<std::string>{"menu 2"});
  g.OnMouseDown(70, 10, IMouseMod(false, true));
  EXPECT_EQ(free->downs, 1);
}

TEST(GraphicsControls, SetDirtyWithActionSendsOnlyForParameterControls) {
  Recorder d;
  IGraphics g(d, 200, 200);
  auto* a = new Counter(IRECT(0, 0, 10, 10), 3);
  auto* peer = new Counter(IRECT(20, 0, 30, 10), 3);
  auto* tagged = new Counter(IRECT(40, 0, 50, 10), -155);
  g.AttachControl(a);
  g.AttachControl(peer);
  g.AttachControl(tagged);
  a->SetValue(2.0);  // kept within 0..1
  a->SetDirty(true);
  tagged->SetValue(1.0);
  tagged->SetDirty(true);
  EXPECT_EQ(d.sent, (std::vector<std::pair<int, double>>{{3, 1.0}}));
  EXPECT_EQ(peer->GetValue(), 1.0);
}

TEST(GraphicsDialogs, TextEntryIsCutToTheControlsLengthAndFileDialogMovesTheFolder) {
  Recorder d;
  IGraphics g(d, 200, 200);
  testsupport::ScriptedDialogs dialogs;
  g.SetDialogs(&dialogs);
  struct Entry : Counter {
    using Counter::Counter;
    std::string got = "-";
    void OnTextEntryCompletion(const char* s, int) override { got = s; }
  };
  auto* c = new Entry(IRECT(0, 0, 10, 10));
  c->SetTextEntryLength(5);
  g.AttachControl(c);
  dialogs.textEntries.push_back(std::string("abcdefgh"));
  g.CreateTextEntry(*c, IText(), IRECT(0, 0, 10, 10), "old");
  EXPECT_EQ(c->got, "abcde");
  EXPECT_EQ(dialogs.entries.at(0).text, "old");
  EXPECT_EQ(dialogs.entries.at(0).maxLength, 5);
  dialogs.textEntries.push_back(std::nullopt);
  c->got = "-";
  g.CreateTextEntry(*c, IText(), IRECT(0, 0, 10, 10), "old");
  EXPECT_EQ(c->got, "-");

  WDL_String file, folder("/start");
  const auto take = [&](const WDL_String& f, const WDL_String& d) {
    file.Set(f.Get());
    folder.Set(d.Get());
  };
  dialogs.files.push_back("/music/banks/a.fxb");
  g.PromptForFile(WDL_String(), folder, EFileAction::Open, "fxb", take);
  EXPECT_STREQ(file.Get(), "/music/banks/a.fxb");
  EXPECT_STREQ(folder.Get(), "/music/banks");
  EXPECT_EQ(dialogs.filePrompts.at(0).folder, "/start");
  EXPECT_EQ(dialogs.filePrompts.at(0).extensions, "fxb");
  g.PromptForFile(WDL_String(), folder, EFileAction::Open, "fxb", take);  // cancelled
  EXPECT_STREQ(file.Get(), "");
  EXPECT_STREQ(folder.Get(), "/music/banks");
  EMsgBoxResult answer = kOK;
  g.ShowMessageBox("q", "t", kMB_YESNO, [&](EMsgBoxResult r) { answer = r; });
  EXPECT_EQ(answer, kNO);
}

namespace {

// A control whose press opens a menu of three items (or, with entry, a text entry); it writes
// what reaches it into the delegate's log beside the host gestures.
struct Opener : IControl {
  Opener(Recorder& d_, const IRECT& r, int param, bool declares_, bool entry_ = false)
      : IControl(r, param), d(d_), declares(declares_), entry(entry_) {
    for (const char* t : {"a", "b", "c"}) menu.AddItem(t);
  }
  bool OpensMenuOnPress() const override { return declares; }
  void OnMouseDown(float x, float y, const IMouseMod&) override {
    d.log.push_back("down");
    if (entry)
      GetUI()->CreateTextEntry(*this, IText(), mRECT, "old");
    else
      GetUI()->CreatePopupMenu(*this, menu, IRECT(x, y, x, y));
  }
  void OnMouseUp(float, float, const IMouseMod&) override { d.log.push_back("up"); }
  void OnPopupMenuSelection(IPopupMenu* m, int) override {
    const int i = m ? m->GetChosenItemIdx() : -1;
    d.log.push_back("chose " + std::to_string(i));
    if (i >= 0) SetValueFromUserInput(i / 2.0);
  }
  void OnTextEntryCompletion(const char* str, int) override { d.log.push_back(std::string("text ") + str); }
  void Draw(IGraphics&) override {}
  Recorder& d;
  bool declares, entry;
  IPopupMenu menu;
};

}  // namespace

// A menu or text entry answers later. Meanwhile the editor takes no input and the press that
// opened it stays with it; the answer reaches the control when it comes and ends the press. No
// host gesture stays open while the user reads the menu.
TEST(GraphicsDialogs, MenusAndEntriesAnswerLaterAndTheEditorWaitsMeanwhile) {
  struct Case {
    int param;
    bool declares, entry;
    std::vector<std::string> log;  // once answered
  };
  const Case cases[] = {
      {0, true, false, {"down", "chose 2", "begin 0", "end 0", "up"}},
      // A control that does not say its press opens a menu: the gesture ends as the menu opens.
      {1, false, false, {"begin 1", "down", "end 1", "chose 2", "begin 1", "end 1", "up"}},
      {iplug::kNoParameter, false, false, {"down", "chose 2", "up"}},
      {iplug::kNoParameter, false, true, {"down", "text abcde", "up"}},
  };
  for (const Case& c : cases) {
    Recorder d;
    IGraphics g(d, 200, 200);
    testsupport::ScriptedDialogs dialogs;
    dialogs.holdMenus = true;
    dialogs.menuChoices.push_back({2});
    dialogs.textEntries.push_back(std::string("abcdefgh"));
    g.SetDialogs(&dialogs);
    auto* opener = new Opener(d, IRECT(0, 0, 20, 20), c.param, c.declares, c.entry);
    opener->SetTextEntryLength(5);
    g.AttachControl(opener);
    auto* other = new Counter(IRECT(50, 50, 70, 70));
    g.AttachControl(other);
    const std::string label = std::to_string(c.param) + (c.entry ? " entry" : " menu");

    g.OnMouseDown(5, 5, IMouseMod(true));
    ASSERT_EQ(dialogs.held.size(), 1u) << label;
    EXPECT_TRUE(g.IsDialogOpen()) << label;
    EXPECT_EQ(g.GetCapturedControl(), opener) << label;
    const std::vector<std::string> before = d.log;
    g.OnMouseUp(5, 5, IMouseMod(true));  // the menu took this release
    g.OnMouseDown(55, 55, IMouseMod(true));
    g.OnMouseUp(55, 55, IMouseMod(true));
    g.OnMouseWheel(5, 5, IMouseMod(), 1.f);
    EXPECT_EQ(other->downs, 0) << label << ": the editor took a press while its dialogue was open";
    EXPECT_EQ(d.log, before) << label;
    EXPECT_TRUE(d.sent.empty()) << label;

    EXPECT_TRUE(dialogs.answerHeld());
    EXPECT_EQ(d.log, c.log) << label;
    EXPECT_FALSE(g.IsDialogOpen()) << label;
    EXPECT_EQ(g.GetCapturedControl(), nullptr) << label;
    if (c.param >= 0) EXPECT_EQ(d.sent, (std::vector<std::pair<int, double>>{{c.param, 1.0}})) << label;
    g.OnMouseDown(55, 55, IMouseMod(true));
    EXPECT_EQ(other->downs, 1) << label << ": the editor takes presses again";
  }
}

// Closing the editor with a menu or text entry open ends it: the answer that comes anyway runs
// nothing, and no host gesture is left open.
TEST(GraphicsDialogs, ClosingTheEditorWithAMenuOrEntryOpenRunsNothingAfterwards) {
  for (bool entry : {false, true}) {
    Recorder d;
    testsupport::ScriptedDialogs dialogs;
    dialogs.holdMenus = true;
    dialogs.menuChoices.push_back({1});
    dialogs.textEntries.push_back(std::string("new"));
    auto g = std::make_unique<IGraphics>(d, 200, 200);
    g->SetDialogs(&dialogs);
    g->AttachControl(new Opener(d, IRECT(0, 0, 20, 20), 0, true, entry));
    g->OnMouseDown(5, 5, IMouseMod(true));
    ASSERT_EQ(dialogs.held.size(), 1u);
    std::function<void()> late = dialogs.held.front();
    g.reset();
    EXPECT_EQ(dialogs.cancelled, 1);
    EXPECT_TRUE(dialogs.held.empty());
    late();
    EXPECT_EQ(d.log, (std::vector<std::string>{"down"})) << (entry ? "entry" : "menu");
    EXPECT_TRUE(d.sent.empty());
  }
}

TEST(GraphicsResources, PicturesAreCachedByNameAndAMissingOneIsEmpty) {
  Recorder d;
  IGraphics g(d, 200, 200);
  g.SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
  const IBitmap a = g.LoadBitmap("knob.png", 65), b = g.LoadBitmap("knob.png", 65);
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(a.GetAPIBitmap(), b.GetAPIBitmap());
  EXPECT_FALSE(g.LoadBitmap("no-such-picture.png").IsValid());
  EXPECT_TRUE(g.LoadFont("Roboto-Regular.ttf", "Roboto-Regular.ttf"));
  EXPECT_FALSE(g.LoadFont("x", "no-such-font.ttf"));
  // Above scale 1 the sharper file is taken; its frame is the same size in design units.
  g.Resize(200, 200, 2.f);
  const IBitmap hi = g.LoadBitmap("knob.png", 65);
  EXPECT_EQ(hi.GetAPIBitmap()->GetScale(), 2.f);
  EXPECT_EQ(hi.FW(), a.FW());
}
