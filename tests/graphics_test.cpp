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

TEST(GraphicsMenu, ChoiceReachesTheControlBeforeTheCallReturnsAndDismissalGivesNone) {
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
