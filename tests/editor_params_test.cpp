// The editor's parameter controls: knobs, zone switches, Off/On buttons and the unison pair, the
// MIDI-learn switch, the source and voice menus; the host's gestures and context menus around
// them; controls following their parameters while the editor is open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "iplug/IPlugParameter.h"
#include "iplug/IPlugStructs.h"
#include "labels.h"
#include "support/editor.h"
#include "velkaris.controls.h"
#include "velkaris.editor.h"
#include "velkaris.layout.h"
#include "wdl/wdlstring.h"

using namespace iplug::igraphics;
using testsupport::EditorFixture;

namespace {

// What the host hears: gestures, edits and context-menu requests, in order.
struct HostRecorder : iplug::IHostBridge {
  std::vector<std::string> log;
  struct Menu {
    int idx;
    float x, y;
  };
  std::vector<Menu> menus;
  void InformHostOfParamChange(int idx, double) override { log.push_back("edit " + std::to_string(idx)); }
  void BeginInformHostOfParamChange(int idx) override { log.push_back("begin " + std::to_string(idx)); }
  void EndInformHostOfParamChange(int idx) override { log.push_back("end " + std::to_string(idx)); }
};

// An open editor whose host is recorded.
struct HostedEditor : EditorFixture {
  HostRecorder host;
  HostedEditor() {
    plug.SetHostBridge(&host);
    // Where the window sends a right press on a parameter control: the host's menu.
    g->onHostParamMenu = [this](int idx, float x, float y) { host.menus.push_back({idx, x, y}); };
  }
  ~HostedEditor() { plug.SetHostBridge(nullptr); }
  double value(int idx) { return plug.GetParam(idx)->Value(); }
  void setValue(int idx, double v) {
    plug.GetParam(idx)->Set(v);
    plug.OnParamChange(idx);
  }
  // The middle of layout row's control.
  float midX(int row) { return control(row)->GetRECT().MW(); }
  float midY(int row) { return control(row)->GetRECT().MH(); }
};

// Whether log is exactly one gesture on idx with at least one edit inside.
::testing::AssertionResult oneGesture(const std::vector<std::string>& log, int idx) {
  const std::string n = std::to_string(idx);
  if (log.size() < 3 || log.front() != "begin " + n || log.back() != "end " + n)
    return ::testing::AssertionFailure() << "not one gesture on " << n;
  for (size_t i = 1; i + 1 < log.size(); ++i)
    if (log[i] != "edit " + n) return ::testing::AssertionFailure() << "inside the gesture: " << log[i];
  return ::testing::AssertionSuccess();
}

// How many pixels of rect (design units) differ between two renders.
int differingPixels(EditorFixture& e, const IRECT& r, const std::vector<IColor>& before) {
  int n = 0, i = 0;
  for (float y = r.T; y < r.B; y += 1.f)
    for (float x = r.L; x < r.R; x += 1.f) n += e.pixel(x, y) != before[i++];
  return n;
}
std::vector<IColor> pixels(EditorFixture& e, const IRECT& r) {
  std::vector<IColor> v;
  for (float y = r.T; y < r.B; y += 1.f)
    for (float x = r.L; x < r.R; x += 1.f) v.push_back(e.pixel(x, y));
  return v;
}

// Layout rows used below.
constexpr int kRowLearn = 8, kRowFilterType = 92, kRowHardSync2 = 49, kRowCutoff = 93, kRowOctave3 = 77,
              kRowMG1SyncRate = 138, kRowChorus = 114, kRowUnisonOff = 154, kRowUnisonOn = 155,
              kRowSourceDim = 24, kRowSourceNoDim = 101, kRowVoices = 158, kRowWaveMode1 = 22;

}  // namespace

TEST(EditorParams, ZoneSwitchPicksTheStateUnderThePointer) {
  // switch3: three zones from the top give 1, 0.5, 0 whatever the value was.
  struct Case {
    float dy;  // from the control's top
    double before, after;
  };
  const Case cases[] = {{1, 0.0, 1.0},   {19.9f, 0.5, 1.0}, {20, 1.0, 0.5}, {39.9f, 0.0, 0.5},
                        {40, 1.0, 0.0},  {59.9f, 0.5, 0.0}};
  for (int row : {kRowFilterType, kRowHardSync2}) {
    HostedEditor e;
    IControl* c = e.control(row);
    const int idx = c->GetParamIdx();
    ASSERT_EQ(c->GetRECT().H(), 60.f);
    for (const Case& k : cases) {
      SCOPED_TRACE("row " + std::to_string(row) + " dy " + std::to_string(k.dy));
      e.setValue(idx, k.before * 2);
      e.idle();
      e.host.log.clear();
      e.click(c->GetRECT().MW(), c->GetRECT().T + k.dy);
      EXPECT_EQ(c->GetValue(), k.after);
      EXPECT_EQ(e.value(idx), k.after * 2);
      EXPECT_TRUE(oneGesture(e.host.log, idx));
    }
    // Positions outside the picture (the bottom edge, NaN) still pick a zone of the picture.
    c->OnMouseDown(c->GetRECT().MW(), c->GetRECT().B + 30, IMouseMod(true));
    EXPECT_EQ(c->GetValue(), 0.0);
    c->OnMouseDown(c->GetRECT().MW(), c->GetRECT().T - 30, IMouseMod(true));
    EXPECT_EQ(c->GetValue(), 1.0);
    c->OnMouseDown(c->GetRECT().MW(), std::numeric_limits<float>::quiet_NaN(), IMouseMod(true));
    EXPECT_EQ(c->GetValue(), 1.0);
  }
}

TEST(EditorParams, ZoneSwitchOfOneFrameToggles) {
  EditorFixture e;
  IBitmap single = e.g->LoadBitmap("led.png", 1);
  auto* s = static_cast<IQVSwitchControl*>(e.g->AttachControl(new IQVSwitchControl(0, 0, single, 13)));
  s->SetValue(0.0);
  s->OnMouseDown(1, 1, IMouseMod(true));
  EXPECT_EQ(s->GetValue(), 1.0);
  s->OnMouseDown(1, 1, IMouseMod(true));
  EXPECT_EQ(s->GetValue(), 0.0);
  EXPECT_EQ(e.plug.GetParam(13)->Value(), 0.0);
}

TEST(EditorParams, KnobDragMovesAQuarterPerHeightShiftTenTimesLessDoubleClickRestores) {
  HostedEditor e;
  auto* k = dynamic_cast<IQVKnobControl*>(e.control(kRowCutoff));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->GetGearing(), 4.0);
  EXPECT_FALSE(k->GetHideCursorOnDrag());
  const float x = e.midX(kRowCutoff), y = e.midY(kRowCutoff);
  e.plug.GetParam(78)->SetNormalized(0.4);
  e.idle();
  const double v0 = k->GetValue();
  const float h = k->GetRECT().H();  // 80
  // Half the height upward: an eighth of the range with gearing 4.
  e.drag(x, y, 0, -h / 2);
  EXPECT_NEAR(k->GetValue() - v0, 0.125, 1e-9);
  EXPECT_NEAR(e.plug.GetParam(78)->GetNormalized(), k->GetValue(), 1e-2);
  EXPECT_TRUE(oneGesture(e.host.log, 78));
  EXPECT_EQ(e.g->GetMouseCursor(), ECursor::ARROW);  // the pointer never hid
  const double v1 = k->GetValue();
  e.drag(x, y, 0, h / 2, IMouseMod(true, false, true));  // Shift
  EXPECT_NEAR(v1 - k->GetValue(), 0.0125, 1e-9);
  e.drag(x, y, 0, h / 2, IMouseMod(true, false, false, true));  // Control
  EXPECT_NEAR(v1 - k->GetValue(), 0.025, 1e-9);
  // Double click: the default, as one gesture.
  e.host.log.clear();
  e.g->OnMouseDblClick(x, y, IMouseMod(true));
  EXPECT_DOUBLE_EQ(e.value(78), e.plug.GetParam(78)->GetDefault());
  EXPECT_TRUE(oneGesture(e.host.log, 78));
  // A gearing-1 rotary switch moves its whole range over one height.
  auto* oct = dynamic_cast<IQVKnobControl*>(e.control(kRowOctave3));
  ASSERT_NE(oct, nullptr);
  EXPECT_EQ(oct->GetGearing(), 1.0);
  e.setValue(62, 0);
  e.idle();
  e.drag(e.midX(kRowOctave3), e.midY(kRowOctave3), 0, -oct->GetRECT().H() / 3);
  EXPECT_EQ(e.value(62), 1.0);
}

TEST(EditorParams, ValueBoxShowsOnlyWhileHoveringAGearedKnob) {
  HostedEditor e;
  auto* k = static_cast<IQVKnobControl*>(e.control(kRowCutoff));
  const IRECT box = k->getValueBox();
  EXPECT_EQ(box, IRECT(k->GetRECT().L + 8, k->GetRECT().T + 24, k->GetRECT().R - 8, k->GetRECT().B - 24));
  e.draw();
  const std::vector<IColor> plain = pixels(e, box);
  e.hover(e.midX(kRowCutoff), e.midY(kRowCutoff));
  e.draw();
  EXPECT_GT(differingPixels(e, box, plain), box.W() * box.H() / 2);
  e.hover(5, 1500);  // away
  e.draw();
  EXPECT_EQ(differingPixels(e, box, plain), 0);
  // A gearing-1 knob never shows it.
  const IRECT octBox = static_cast<IQVKnobControl*>(e.control(kRowOctave3))->getValueBox();
  const std::vector<IColor> octPlain = pixels(e, octBox);
  e.hover(e.midX(kRowOctave3), e.midY(kRowOctave3));
  e.draw();
  EXPECT_EQ(differingPixels(e, octBox, octPlain), 0);
}

TEST(EditorParams, ValueBoxTextIsTheDisplayOfTheRealValue) {
  HostedEditor e;
  auto* k = static_cast<IQVKnobControl*>(e.control(kRowMG1SyncRate));
  e.setValue(124, 9);
  EXPECT_EQ(k->valueText(), "1/4");  // the display text, not 9 nor its normalized value
  e.setValue(78, 100);
  EXPECT_EQ(static_cast<IQVKnobControl*>(e.control(kRowCutoff))->valueText(),
            [&] {
              WDL_String s;
              e.plug.GetParam(78)->GetDisplay(s);
              return std::string(s.Get());
            }());
}

TEST(EditorParams, OffOnButtonsToggleEachReleaseAsOneGesture) {
  HostedEditor e;
  auto* b = dynamic_cast<IQVButtonKick*>(e.control(kRowChorus));
  ASSERT_NE(b, nullptr);
  const float x = e.midX(kRowChorus), y = e.midY(kRowChorus);
  e.setValue(87, 0);
  for (double expected : {1.0, 0.0, 1.0}) {
    e.host.log.clear();
    e.g->OnMouseDown(x, y, IMouseMod(true));
    EXPECT_TRUE(b->isPressed());
    EXPECT_TRUE(e.host.log.empty());  // nothing before the release
    e.g->OnMouseUp(x + 500, y + 500, IMouseMod(true));  // released anywhere
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(e.value(87), expected);
    EXPECT_EQ(b->isLit(), expected == 1.0);
    EXPECT_TRUE(oneGesture(e.host.log, 87));
  }
  // Any button presses it.
  e.host.log.clear();
  e.rightClick(x, y);
  EXPECT_EQ(e.value(87), 0.0);
  EXPECT_TRUE(e.host.menus.empty());
}

TEST(EditorParams, OffOnButtonDrawsPressedFrameThenThePictureOfTheNewValue) {
  HostedEditor e;
  IControl* b = e.control(kRowChorus);
  const IRECT r = b->GetRECT();
  e.setValue(87, 1);
  e.draw();
  const std::vector<IColor> onReleased = pixels(e, r);
  e.g->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  e.draw();
  const std::vector<IColor> onPressed = pixels(e, r);
  EXPECT_GT(differingPixels(e, r, onReleased), 0);
  e.g->OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
  e.draw();
  EXPECT_GT(differingPixels(e, r, onReleased), 0);
  EXPECT_GT(differingPixels(e, r, onPressed), 0);
  // Back on: the same picture as before.
  e.click(r.MW(), r.MH());
  e.draw();
  EXPECT_EQ(differingPixels(e, r, onReleased), 0);
}

TEST(EditorParams, UnisonPairActsAsRadioButtons) {
  HostedEditor e;
  auto* off = static_cast<IQVButtonKick*>(e.control(kRowUnisonOff));
  auto* on = static_cast<IQVButtonKick*>(e.control(kRowUnisonOn));
  struct Case {
    double before;
    int row;
    double after;
  };
  // Releasing the lit button sends its value again; no toggling.
  const Case cases[] = {{0, kRowUnisonOn, 1}, {1, kRowUnisonOn, 1}, {1, kRowUnisonOff, 0}, {0, kRowUnisonOff, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE("row " + std::to_string(k.row) + " from " + std::to_string(k.before));
    e.setValue(3, k.before);
    e.host.log.clear();
    e.click(e.midX(k.row), e.midY(k.row));
    EXPECT_EQ(e.value(3), k.after);
    EXPECT_TRUE(oneGesture(e.host.log, 3));
  }
  for (double v : {0.0, 0.49, 0.5, 1.0}) {
    e.plug.GetParam(3)->Set(v);
    EXPECT_NE(off->isLit(), on->isLit()) << v;
    EXPECT_EQ(on->isLit(), e.plug.GetParam(3)->Value() >= 0.5) << v;
  }
}

TEST(EditorParams, LearnSwitchClickSequences) {
  // L: left click, R: right click. What the instrument and the switch show afterwards.
  struct Case {
    const char* clicks;
    bool active, unlearn, switchOn, learnMode;
    const char* picture;
  };
  const Case cases[] = {
      {"L", true, false, true, true, "learn.png"},
      {"LL", false, false, false, true, "learn.png"},
      {"R", false, false, false, false, "unlearn.png"},
      {"RL", true, true, true, false, "unlearn.png"},
      {"RLL", false, true, false, false, "unlearn.png"},
      {"RR", false, false, false, true, "learn.png"},
      {"LR", true, false, true, true, "learn.png"},     // a right click while on changes nothing
      {"RLR", true, true, true, false, "unlearn.png"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.clicks);
    HostedEditor e;
    auto* s = dynamic_cast<IQVSwitchMidiLearn*>(e.control(kRowLearn));
    ASSERT_NE(s, nullptr);
    for (const char* c = k.clicks; *c; ++c) {
      if (*c == 'L')
        e.click(e.midX(kRowLearn), e.midY(kRowLearn));
      else
        e.rightClick(e.midX(kRowLearn), e.midY(kRowLearn));
    }
    EXPECT_EQ(e.plug.learnActive.load(), k.active);
    EXPECT_EQ(e.plug.unlearnMode.load(), k.unlearn);
    EXPECT_EQ(s->GetValue(), k.switchOn ? 1.0 : 0.0);
    EXPECT_EQ(s->getLearnMode(), k.learnMode);
    EXPECT_EQ(s->GetBitmap().GetResourceName(), k.picture);
    EXPECT_EQ(s->GetBitmap().N(), 2);
    EXPECT_TRUE(s->GetBitmap().IsValid());
    EXPECT_TRUE(e.host.log.empty());
    EXPECT_TRUE(e.host.menus.empty());
  }
}

TEST(EditorParams, CompletedUnlearnSwitchesOffInIdleAndKeepsTheMode) {
  HostedEditor e;
  auto* s = static_cast<IQVSwitchMidiLearn*>(e.control(kRowLearn));
  e.plug.controllerMap.set(7, 78);
  e.rightClick(e.midX(kRowLearn), e.midY(kRowLearn));
  e.click(e.midX(kRowLearn), e.midY(kRowLearn));
  e.plug.setMidiLearnCC(7);  // the unlearn step completes
  EXPECT_EQ(e.plug.controllerMap.get(7), -1);
  EXPECT_EQ(s->GetValue(), 1.0);  // nobody but the idle timer switches it off
  e.idle();
  EXPECT_EQ(s->GetValue(), 0.0);
  EXPECT_FALSE(s->getLearnMode());
  // A completion the idle timer has not shown yet does not end a step the user started since.
  e.click(e.midX(kRowLearn), e.midY(kRowLearn));
  e.plug.setMidiLearnCC(8);  // completes (nothing bound to 8)
  e.click(e.midX(kRowLearn), e.midY(kRowLearn));  // off
  e.click(e.midX(kRowLearn), e.midY(kRowLearn));  // on again: a new step
  e.idle();
  EXPECT_EQ(s->GetValue(), 1.0);
  EXPECT_TRUE(e.plug.learnActive.load());
}

TEST(EditorParams, SourceTextIsDimOnlyForOffOnDimmedControls) {
  HostedEditor e;
  auto* dimmed = dynamic_cast<IQVSourceControl*>(e.control(kRowSourceDim));
  auto* plain = dynamic_cast<IQVSourceControl*>(e.control(kRowSourceNoDim));
  ASSERT_TRUE(dimmed && plain);
  ASSERT_TRUE(dimmed->getDim());
  ASSERT_FALSE(plain->getDim());
  const IColor normal(192, 255, 128, 0), dim(128, 160, 128, 96);
  struct Case {
    IQVSourceControl* c;
    double source;
    IColor colour;
  };
  const Case cases[] = {{dimmed, 0, dim}, {dimmed, 1, normal}, {dimmed, 20, normal},
                        {plain, 0, normal}, {plain, 5, normal}};
  for (const Case& k : cases) {
    e.plug.GetParam(k.c->GetParamIdx())->Set(k.source);
    EXPECT_EQ(k.c->source(), static_cast<int>(k.source));
    EXPECT_EQ(k.c->currentStyle().mFGColor, k.colour) << k.c->GetParamIdx() << " " << k.source;
    EXPECT_EQ(k.c->currentStyle().mSize, 24.f);
  }
  // Rendered: the dim OFF is darker than the normal OFF.
  e.plug.GetParam(15)->Set(0);
  e.plug.GetParam(95)->Set(0);
  e.draw();
  auto brightest = [&](IControl* c) {
    int best = 0;
    const IRECT r = c->GetRECT();
    for (float y = r.T; y < r.B; y += 1.f)
      for (float x = r.L; x < r.R; x += 1.f) best = std::max(best, e.pixel(x, y).R);
    return best;
  };
  EXPECT_GT(brightest(plain), brightest(dimmed) + 40);
}

TEST(EditorParams, SourceMenuListsTheLongNamesTicksTheCurrentAndSendsOnlyAChange) {
  HostedEditor e;
  IControl* c = e.control(kRowSourceDim);
  const float x = e.midX(kRowSourceDim), y = e.midY(kRowSourceDim);
  e.setValue(15, 3);
  e.dialogs.menuChoices.push_back({11});
  e.host.log.clear();
  e.click(x, y);
  ASSERT_EQ(e.dialogs.menus.size(), 1u);
  const auto& shown = e.dialogs.menus[0];
  EXPECT_EQ(shown.bounds, IRECT(x, y, x, y));  // at the pointer
  ASSERT_EQ(shown.items.size(), 21u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(shown.items[i], labelModSrcDesc[i]);
  EXPECT_EQ(e.value(15), 11.0);
  EXPECT_TRUE(oneGesture(e.host.log, 15));
  // The menu is rebuilt at every click, with only the current source ticked.
  e.dialogs.menuChoices.push_back({11});  // the ticked one
  e.host.log.clear();
  e.click(x, y);
  IPopupMenu* m = e.dialogs.menus[1].menu;
  EXPECT_EQ(m->NItems(), 21);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(m->IsItemChecked(i), i == 11) << i;
  EXPECT_EQ(e.value(15), 11.0);
  for (const std::string& l : e.host.log) EXPECT_NE(l, "edit 15");  // nothing sent
  // The pointer becomes a hand over the control.
  e.hover(x, y);
  EXPECT_EQ(e.g->GetMouseCursor(), ECursor::HAND);
  e.hover(5, 1500);
  EXPECT_EQ(e.g->GetMouseCursor(), ECursor::ARROW);
  // Dismissed: nothing.
  e.click(x, y);
  EXPECT_EQ(e.value(15), 11.0);
  EXPECT_EQ(c->GetValue(), e.plug.GetParam(15)->GetNormalized());
}

TEST(EditorParams, MenuAnswersOutsideTheItemsChangeNothing) {
  HostedEditor e;
  auto* src = static_cast<IQVSourceControl*>(e.control(kRowSourceDim));
  auto* voices = dynamic_cast<IQVVoicesControl*>(e.control(kRowVoices));
  ASSERT_NE(voices, nullptr);
  e.setValue(15, 4);
  e.setValue(2, 5);
  IPopupMenu bogus;
  for (int i = 0; i < 30; ++i) bogus.AddItem("x");
  e.idle();
  for (int chosen : {-1, 7, 21, 29}) {
    bogus.SetChosenItemIdx(chosen);
    if (chosen < 0 || chosen >= 21) src->OnPopupMenuSelection(&bogus, 0);
    voices->OnPopupMenuSelection(&bogus, 0);
    src->OnPopupMenuSelection(nullptr, 0);
    voices->OnPopupMenuSelection(nullptr, 0);
  }
  EXPECT_EQ(e.value(15), 4.0);
  EXPECT_EQ(e.value(2), 5.0);
  EXPECT_TRUE(e.host.log.empty());
}

// A popup menu takes the release of the press that opened it, as the window's menus do; a
// release may also go astray. Neither may leave a host gesture open.
TEST(EditorParams, AMenuOrALostReleaseNeverLeavesAGestureOpen) {
  HostedEditor e;
  e.setValue(15, 0);
  e.idle();
  e.dialogs.menuChoices.push_back({4});
  e.g->OnMouseDown(e.midX(kRowSourceDim), e.midY(kRowSourceDim), IMouseMod(true));
  EXPECT_EQ(e.value(15), 4.0);
  EXPECT_TRUE(oneGesture(e.host.log, 15));
  EXPECT_EQ(e.g->GetCapturedControl(), nullptr);
  e.g->OnMouseUp(e.midX(kRowSourceDim), e.midY(kRowSourceDim), IMouseMod(true));  // late: nothing more
  EXPECT_TRUE(oneGesture(e.host.log, 15));
  // A knob press whose release never came ends before the next press begins.
  e.host.log.clear();
  e.g->OnMouseDown(e.midX(kRowCutoff), e.midY(kRowCutoff), IMouseMod(true));
  e.g->OnMouseDrag(e.midX(kRowCutoff), e.midY(kRowCutoff) - 8, 0, -8, IMouseMod(true));
  e.g->OnMouseDown(e.midX(kRowChorus), e.midY(kRowChorus), IMouseMod(true));
  e.g->OnMouseUp(e.midX(kRowChorus), e.midY(kRowChorus), IMouseMod(true));
  EXPECT_EQ(e.host.log, (std::vector<std::string>{"begin 78", "edit 78", "end 78", "begin 87", "edit 87", "end 87"}));
}

TEST(EditorParams, VoicesMenuOffersTheSevenCountsAndTakesOnlyThose) {
  HostedEditor e;
  auto* v = static_cast<IQVVoicesControl*>(e.control(kRowVoices));
  const float x = e.midX(kRowVoices), y = e.midY(kRowVoices);
  e.setValue(2, 6);
  e.idle();
  for (int choice = 0; choice < 7; ++choice) {
    SCOPED_TRACE(choice);
    e.dialogs.menuChoices.push_back({choice});
    e.host.log.clear();
    e.click(x, y);
    const auto& shown = e.dialogs.menus.back();
    EXPECT_EQ(shown.items, (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "64"}));
    EXPECT_EQ(shown.bounds, IRECT(x, y, x, y));
    EXPECT_EQ(e.value(2), choice);
    EXPECT_EQ(e.plug.voiceCount, Velkaris::numVoices[choice]);
    EXPECT_DOUBLE_EQ(v->GetValue(), choice / 6.0);
    EXPECT_EQ(v->FrameForValue(v->GetValue()), choice + 1);
  }
  // The same menu each time, ticked at the current count.
  e.click(x, y);
  IPopupMenu* m = e.dialogs.menus.back().menu;
  EXPECT_EQ(m, e.dialogs.menus.front().menu);
  EXPECT_EQ(m->NItems(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(m->IsItemChecked(i), i == 6) << i;
}

TEST(EditorParams, RightClickOnAParameterControlAsksTheHostForThatParametersMenu) {
  HostedEditor e;
  for (int row : {kRowCutoff, kRowFilterType, kRowSourceDim, kRowVoices, kRowWaveMode1, kRowOctave3}) {
    SCOPED_TRACE(row);
    IControl* c = e.control(row);
    const double before = c->GetValue();
    e.host.menus.clear();
    e.rightClick(e.midX(row), e.midY(row));
    ASSERT_EQ(e.host.menus.size(), 1u);
    EXPECT_EQ(e.host.menus[0].idx, c->GetParamIdx());
    EXPECT_FLOAT_EQ(e.host.menus[0].x, e.midX(row));
    EXPECT_FLOAT_EQ(e.host.menus[0].y, e.midY(row));
    EXPECT_EQ(c->GetValue(), before);
    EXPECT_TRUE(e.dialogs.menus.empty());  // no menu of our own
  }
  EXPECT_TRUE(e.host.log.empty());
}

TEST(EditorParams, ControlsFollowTheirParametersWhateverMovedThem) {
  HostedEditor e;
  auto inStep = [&] {
    for (int i = 0; i < e.g->NControls(); ++i) {
      IControl* c = e.g->GetControl(i);
      if (const iplug::IParam* p = c->GetParam())
        if (c->GetValue() != p->GetNormalized()) return ::testing::AssertionFailure() << "row " << i + 1;
    }
    return ::testing::AssertionSuccess();
  };
  auto* chorus = static_cast<IQVButtonKick*>(e.control(kRowChorus));
  auto* unisonOn = static_cast<IQVButtonKick*>(e.control(kRowUnisonOn));

  // Host automation (the edit controller sets the value; the processor applies it).
  e.draw();
  e.plug.GetParam(78)->SetNormalized(0.2);
  e.plug.GetParam(87)->Set(1);
  e.plug.GetParam(3)->Set(1);
  e.plug.GetParam(15)->Set(7);
  e.idle();
  EXPECT_TRUE(inStep());
  EXPECT_TRUE(e.control(kRowCutoff)->IsDirty());
  EXPECT_TRUE(chorus->IsDirty());
  EXPECT_TRUE(unisonOn->IsDirty());
  EXPECT_TRUE(e.control(kRowSourceDim)->IsDirty());
  EXPECT_TRUE(chorus->isLit());
  e.draw();

  // A learned controller on the audio thread's path.
  e.plug.OnParamReset(iplug::kReset);
  e.plug.SetSampleRate(48000);
  e.plug.SetBlockSize(64);
  e.plug.OnReset();
  e.plug.controllerMap.set(7, 78);
  std::thread([&] {
    e.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB0, 7, 100));
    std::vector<double> l(64), r(64);
    double* outs[2] = {l.data(), r.data()};
    e.plug.ProcessBlock(nullptr, outs, 64);
  }).join();
  EXPECT_NEAR(e.plug.GetParam(78)->GetNormalized(), 100 / 127.0, 1e-2);
  e.idle();
  EXPECT_TRUE(inStep());

  // A program change, then a state restore.
  e.plug.RestorePreset(5);
  e.idle();
  EXPECT_TRUE(inStep());
  iplug::IByteChunk state;
  {
    Velkaris other;
    other.GetParam(78)->Set(3);
    other.GetParam(87)->Set(0);
    other.GetParam(2)->Set(1);
    ASSERT_TRUE(other.SerializeState(state));
  }
  ASSERT_GT(e.plug.UnserializeState(state, 0), 0);
  e.idle();
  EXPECT_TRUE(inStep());
  EXPECT_FALSE(chorus->isLit());
  EXPECT_EQ(static_cast<IQVVoicesControl*>(e.control(kRowVoices))->GetValue(), 1 / 6.0);
}

TEST(EditorParams, AHostChangeMovesTheKnobsFrameWithinOneIdleTick) {
  HostedEditor e;
  const IRECT r = e.control(kRowCutoff)->GetRECT();
  e.plug.GetParam(78)->SetNormalized(0.0);
  e.idle();
  e.draw();
  const std::vector<IColor> before = pixels(e, r);
  e.plug.GetParam(78)->SetNormalized(1.0);
  e.draw();
  EXPECT_EQ(differingPixels(e, r, before), 0);  // nothing before the tick
  e.idle();
  e.draw();
  EXPECT_GT(differingPixels(e, r, before), 20);
}

// A learn step that completes on the audio thread while the editor is open: the audio thread
// only raises the request; the switch is turned off by the idle timer on the main thread.
TEST(EditorParamsThreads, LearnCompletingOnTheAudioThreadSwitchesOffOnlyInIdle) {
  HostedEditor e;
  e.plug.OnParamReset(iplug::kReset);
  e.plug.SetSampleRate(48000);
  e.plug.SetBlockSize(64);
  e.plug.OnReset();
  IControl* learn = e.control(kRowLearn);
  for (int round = 0; round < 20; ++round) {
    const int cc = 20 + round;
    e.click(e.midX(kRowLearn), e.midY(kRowLearn));  // arm
    ASSERT_TRUE(e.plug.learnActive.load());
    e.drag(e.midX(kRowCutoff), e.midY(kRowCutoff), 0, round % 2 ? 8.f : -8.f);  // touch the Cutoff
    std::atomic<bool> sent{false};
    std::thread audio([&] {
      std::vector<double> l(64), r(64);
      double* outs[2] = {l.data(), r.data()};
      e.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB0, static_cast<uint8_t>(cc), 64));
      sent = true;
      for (int b = 0; b < 20; ++b) e.plug.ProcessBlock(nullptr, outs, 64);
    });
    // The main thread keeps drawing meanwhile; the switch stays on until an idle tick runs.
    while (!sent.load()) {
      e.draw();
      EXPECT_EQ(learn->GetValue(), 1.0);
    }
    EXPECT_FALSE(e.plug.learnActive.load());
    EXPECT_EQ(learn->GetValue(), 1.0);
    e.idle();
    EXPECT_EQ(learn->GetValue(), 0.0);
    e.draw();
    audio.join();
    EXPECT_EQ(e.plug.controllerMap.get(cc), 78);
  }
}

// Every picture follows the window: a button grown into the largest size looks exactly like one
// opened at that size, and both show the sharper pictures.
TEST(EditorParams, PicturesDrawnAfterGrowingMatchThoseOpenedAtThatSize) {
  EditorFixture grown;
  grown.plug.resizeUI(GUI::kGUISize100);
  grown.draw();
  grown.plug.resizeUI(GUI::kGUISize800);
  grown.draw();
  EditorFixture fresh(false);
  fresh.plug.editorScale = guiSizeScale(GUI::kGUISize800);
  fresh.open();
  fresh.draw();
  ASSERT_EQ(grown.g->GetDrawScale(), fresh.g->GetDrawScale());
  const float s = fresh.g->GetDrawScale();
  int checked = 0;
  for (int i = 0; i < fresh.g->NControls(); ++i) {
    IControl* c = fresh.g->GetControl(i);
    if (!dynamic_cast<IBitmapBase*>(c)) continue;
    if (c->IsHidden()) continue;
    const IRECT r = c->GetRECT().GetScaled(s);
    int differing = 0;
    for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); y += 2)
      for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); x += 2)
        differing += grown.g->GetPixel(x, y) != fresh.g->GetPixel(x, y);
    EXPECT_EQ(differing, 0) << "control " << i + 1;
    for (IGraphics* g : {grown.g, fresh.g})
      if (auto* b = dynamic_cast<IBitmapBase*>(g->GetControl(i))) {
        const auto* k = dynamic_cast<IQVButtonKick*>(g->GetControl(i));
        const IBitmap& shown = k ? k->shownPicture() : b->GetBitmap();
        if (shown.GetAPIBitmap()) EXPECT_EQ(shown.GetAPIBitmap()->GetScale(), 2.f) << "control " << i + 1;
      }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// The hovered value stays inside its box for the widest text each geared knob can show, at the
// smallest, the usual and the largest window size: hovering changes nothing outside the box.
TEST(EditorParams, ValueTextStaysInsideItsBoxForTheWidestTexts) {
  for (float scale : {0.25f, 0.5f, 2.0f}) {
    HostedEditor e;
    e.g->Resize(layout::kDesignWidth, layout::kDesignHeight, scale);
    const float s = e.g->GetDrawScale();
    int knobs = 0;
    for (int i = 0; i < e.g->NControls(); ++i) {
      auto* k = dynamic_cast<IQVKnobControl*>(e.g->GetControl(i));
      if (!k || !(k->GetGearing() > 1.0) || k->IsHidden()) continue;
      const int idx = k->GetParamIdx();
      const IText style(28.f, IColor(255, 64, 255, 64), layout::kFontFile);
      // The value whose display text is widest.
      double widest = 0, widestW = -1;
      for (int step = 0; step <= 100; ++step) {
        e.plug.GetParam(idx)->SetNormalized(step / 100.0);
        const float w = e.g->MeasureText(style, k->valueText().c_str()).W();
        if (w > widestW) widestW = w, widest = step / 100.0;
      }
      e.plug.GetParam(idx)->SetNormalized(widest);
      e.hover(5, 1500);
      e.draw();
      const IRECT r = k->GetRECT().GetScaled(s), box = k->getValueBox().GetScaled(s).GetPadded(1.f);
      std::vector<IColor> plain;
      for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
        for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) plain.push_back(e.g->GetPixel(x, y));
      e.hover(k->GetRECT().MW(), k->GetRECT().MH());
      e.draw();
      int outside = 0, inside = 0, n = 0, top = 1 << 20, bottom = -1;
      for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
        for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) {
          const IColor p = e.g->GetPixel(x, y);
          const bool changed = p != plain[n++];
          if (box.Contains(static_cast<float>(x), static_cast<float>(y))) inside += changed;
          else outside += changed;
          if (changed && p.G > 150 && p.R < 150) top = std::min(top, y), bottom = std::max(bottom, y);
        }
      // Legible: the digits stand at least two thirds of 9 pixels (or of the usual size, when smaller).
      EXPECT_GE(bottom - top + 1, std::min(9.f, 28.f * s) * 2 / 3) << "parameter " << idx << " at scale " << scale;
      EXPECT_EQ(outside, 0) << "parameter " << idx << " \"" << k->valueText() << "\" at scale " << scale;
      EXPECT_GT(inside, 0);
      ++knobs;
    }
    EXPECT_GT(knobs, 20);
  }
}
