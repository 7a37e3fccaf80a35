// The editor window: layout, kept controls, refresh hooks, sizes and the corner handle, on an
// offscreen graphics context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

#include "iplug/IPlugParameter.h"
#include "support/editor.h"
#include "support/files.h"
#include "velkaris.controls.h"
#include "velkaris.editor.h"
#include "velkaris.layout.h"

using namespace iplug::igraphics;
using testsupport::EditorFixture;

namespace {

// The class each layout kind must make.
bool hasClassOf(layout::Kind k, IControl* c) {
  // Exact typeid comparison, not dynamic_cast, so a subclass of the expected class fails. Lamp,
  // Text and BSwitch rows must be the plain framework classes themselves.
  switch (k) {
    case layout::Kind::SizeContext: return typeid(*c) == typeid(IQVSizeContextControl);
    case layout::Kind::CornerResizer: return typeid(*c) == typeid(IQVCornerResizer);
    case layout::Kind::PresetMenu: return typeid(*c) == typeid(IQVPresetMenu);
    case layout::Kind::UtilityKick: return typeid(*c) == typeid(IQVUtilityKick);
    case layout::Kind::OptionMenu: return typeid(*c) == typeid(IQVOptionMenu);
    case layout::Kind::Text: return typeid(*c) == typeid(ITextControl);
    case layout::Kind::SwitchMidiLearn: return typeid(*c) == typeid(IQVSwitchMidiLearn);
    case layout::Kind::Tuning: return typeid(*c) == typeid(IQVTuningControl);
    case layout::Kind::Knob: return typeid(*c) == typeid(IQVKnobControl);
    case layout::Kind::Lamp: return typeid(*c) == typeid(IBitmapControl);
    case layout::Kind::ButtonKick: return typeid(*c) == typeid(IQVButtonKick);
    case layout::Kind::WaveTable: return typeid(*c) == typeid(IQVWaveTableControl);
    case layout::Kind::BSwitch: return typeid(*c) == typeid(IBSwitchControl);
    case layout::Kind::Switch: return typeid(*c) == typeid(IQVSwitchControl);
    case layout::Kind::Source: return typeid(*c) == typeid(IQVSourceControl);
    case layout::Kind::Voices: return typeid(*c) == typeid(IQVVoicesControl);
  }
  // Reached only if k holds a value outside the listed enumerators; returning false makes the row
  // fail instead of passing silently.
  return false;
}

// The identifier a control carries: its own member for the kick buttons, none for the tuning
// field and the version text, else the framework's parameter slot.
int identifierOf(IControl* c) {
  if (auto* k = dynamic_cast<IQVUtilityKick*>(c)) return k->getIdentifier();
  if (auto* b = dynamic_cast<IQVButtonKick*>(c)) return b->getIndex();
  return c->GetParamIdx();
}


}  // namespace

TEST(Editor, AttachesTheLayoutTableInOrderWithClassesIdentifiersAndBounds) {
  EditorFixture e;
  // ASSERT rather than EXPECT, so the loop below never asks for a control index that does not
  // exist. Control i is table row i+1 in the trace messages.
  ASSERT_EQ(e.g->NControls(), layout::kNumRows);
  for (int i = 0; i < layout::kNumRows; ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const layout::Row& r = layout::kRows[i];
    IControl* c = e.g->GetControl(i);
    EXPECT_TRUE(hasClassOf(r.kind, c)) << typeid(*c).name();
    // These four kinds carry no identifier worth comparing: the test only requires that they bind
    // no framework parameter.
    if (r.kind == layout::Kind::Tuning || r.kind == layout::Kind::Text || r.kind == layout::Kind::PresetMenu ||
        r.kind == layout::Kind::CornerResizer) {
      EXPECT_LT(c->GetParamIdx(), 0);
    } else {
      EXPECT_EQ(identifierOf(c), r.id);
    }
    // The kick buttons bind no parameter in the framework's slot.
    if (r.kind == layout::Kind::ButtonKick || r.kind == layout::Kind::UtilityKick) {
      EXPECT_LT(c->GetParamIdx(), 0);
    }
    if (r.kind == layout::Kind::CornerResizer) continue;  // geometry: its own test
    const layout::Bounds b = layout::rowBounds(r);
    // Bounds come from the same layout::rowBounds the editor uses, so the fixed rectangles below
    // pin the absolute pixels as well.
    EXPECT_EQ(c->GetRECT(), IRECT(b.L, b.T, b.R, b.B));
    EXPECT_EQ(c->GetTag(), iplug::kNoTag);
  }
  // Picture rows take their size from one frame of the loaded picture.
  EXPECT_EQ(e.control(13)->GetRECT(), IRECT(82, 210, 162, 290));
  EXPECT_EQ(e.control(3)->GetRECT(), IRECT(1276, 1415, 1716, 1451));
  EXPECT_EQ(e.control(24)->GetRECT(), IRECT(754, 296, 818, 320));
  EXPECT_EQ(e.control(20)->GetRECT(), IRECT(292, 184, 492, 312));
  auto* knob = dynamic_cast<IQVKnobControl*>(e.control(31));
  ASSERT_NE(knob, nullptr);
  // Knobs differ in drag gearing: this one moves at 1.0, the knob at control 13 at 4.0.
  EXPECT_EQ(knob->GetGearing(), 1.0);
  EXPECT_EQ(dynamic_cast<IQVKnobControl*>(e.control(13))->GetGearing(), 4.0);
  // Source controls differ in their dim flag: control 101 is drawn normally, control 24 dimmed.
  EXPECT_FALSE(dynamic_cast<IQVSourceControl*>(e.control(101))->getDim());
  EXPECT_TRUE(dynamic_cast<IQVSourceControl*>(e.control(24))->getDim());
}

// Each picture in the spec table must load with its frame count and give the expected frame size.
// Then every pair of controls from GetControl index 2 up must overlap exactly when
// layout::sharesPlace says the two may share a place. Indices 0 and 1 are left out of the pair
// check.
TEST(Editor, PicturesHaveTheirFrameCountsAndNoControlsOverlapButThePairs) {
  EditorFixture e;
  for (const layout::PictureSpec& p : layout::kPictures) {
    const IBitmap b = e.g->LoadBitmap(p.file, p.frames);
    ASSERT_TRUE(b.IsValid()) << p.file;
    EXPECT_EQ(b.FW(), p.frameW) << p.file;
    EXPECT_EQ(b.FH(), p.frameH) << p.file;
  }
  for (int a = 2; a < layout::kNumRows; ++a)
    for (int b = a + 1; b < layout::kNumRows; ++b) {
      const IRECT ra = e.g->GetControl(a)->GetRECT(), rb = e.g->GetControl(b)->GetRECT();
      EXPECT_EQ(ra.Intersects(rb), layout::sharesPlace(a, b)) << "rows " << a + 1 << " and " << b + 1;
    }
}

// The canvas is 2254 x 1552 at draw scale 0.5, so the window is 2254*0.5 = 1127 by 1552*0.5 = 776.
TEST(Editor, OpensAtTheStoredScaleWithScaleLimits) {
  EditorFixture e;
  EXPECT_EQ(e.g->Width(), 2254);
  EXPECT_EQ(e.g->Height(), 1552);
  EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 0.5f);
  EXPECT_EQ(e.g->WindowWidth(), 1127);
  EXPECT_EQ(e.g->WindowHeight(), 776);
  EXPECT_FLOAT_EQ(e.g->GetMinScale(), 0.25f);
  EXPECT_FLOAT_EQ(e.g->GetMaxScale(), 2.0f);
}

TEST(Editor, AStoredScaleOutsideTheLimitsOpensClamped) {
  // Built unopened, so the stored scale can be set before each open. 8 clamps down to the maximum
  // 2.0, and 0.01 clamps up to the minimum 0.25.
  EditorFixture e(false);
  for (float stored : {8.f, 0.01f}) {
    e.plug.editorScale = stored;
    e.open();
    EXPECT_FLOAT_EQ(e.g->GetDrawScale(), stored > 1 ? 2.0f : 0.25f);
    e.close();
  }
}

TEST(Editor, ResizeUIMapsTheSixSizesAndIgnoresOthers) {
  EditorFixture e;
  // GUISize values 0 to 5 map in order onto these scales.
  const float scales[6] = {0.25f, 0.375f, 0.5f, 0.70710677f, 1.0f, 2.0f};
  for (int s = 0; s < 6; ++s) {
    e.plug.resizeUI(static_cast<GUI::GUISize>(s));
    // Exact equality, not FLOAT_EQ: the stored scale must be the table value itself.
    EXPECT_EQ(e.plug.editorScale.load(), scales[s]);
    EXPECT_EQ(e.g->GetDrawScale(), scales[s]);
  }
  // After the loop the scale is 2.0, and kGUISize100 brings the window back to 1127 x 776, the 0.5
  // scale. Values 6 and -1 are outside the six sizes and must leave that scale untouched.
  e.plug.resizeUI(GUI::kGUISize100);
  EXPECT_EQ(e.g->WindowWidth(), 1127);
  EXPECT_EQ(e.g->WindowHeight(), 776);
  for (int bad : {6, -1}) {
    e.plug.resizeUI(static_cast<GUI::GUISize>(bad));
    EXPECT_EQ(e.plug.editorScale.load(), 0.5f);
    EXPECT_EQ(e.g->GetDrawScale(), 0.5f);
  }
}

TEST(Editor, CornerHandleGeometryAndDragWithinLimits) {
  EditorFixture e;
  auto* h = dynamic_cast<IQVCornerResizer*>(e.control(2));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(e.g->GetCornerResizer(), h);
  // The target is a 24 x 24 square whose last pixel is 2253,1551, the canvas's bottom-right pixel.
  // The drawn triangle is larger, covering 2197..2245 by 1495..1543.
  EXPECT_EQ(h->GetTargetRECT(), IRECT(2229, 1527, 2253, 1551));
  EXPECT_EQ(IRECT(h->triangle[0], h->triangle[1], h->triangle[2], h->triangle[3]), IRECT(2197, 1495, 2245, 1543));
  // Same colour in both states; only the alpha differs, 32 at rest and 128 when highlighted.
  EXPECT_EQ(h->idleColor, IColor(32, 255, 255, 0));
  EXPECT_EQ(h->highlightColor, IColor(128, 255, 255, 0));
  // The handle takes the press even where another control would.
  EXPECT_EQ(e.g->GetMouseControl(2240, 1540), h);

  // Drag far out: the scale stops at 2.0; far in: at 0.25. The stored scale stays.
  e.g->OnMouseDown(2240, 1540, IMouseMod(true));
  // Ten times the press point is far beyond any size, so the scale must clamp at the 2.0 maximum.
  e.g->OnMouseDrag(2240 * 10, 1540 * 10, 0, 0, IMouseMod(true));
  EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 2.0f);
  const float s = e.g->GetDrawScale();
  // Dividing by the current scale sends the drag near the top-left corner whatever the scale is,
  // which must clamp at 0.25.
  e.g->OnMouseDrag(10 / s, 10 / s, 0, 0, IMouseMod(true));
  EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 0.25f);
  e.g->OnMouseUp(10, 10, IMouseMod(true));
  EXPECT_FALSE(e.g->IsDragResizing());
  // Dragging changes only the live draw scale. The stored editorScale stays 0.5, so reopening
  // starts at 0.5 again.
  EXPECT_EQ(e.plug.editorScale.load(), 0.5f);
  e.close();
  e.open();
  EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 0.5f);
}

TEST(Editor, LampsStartHiddenAndLearnEndsAtOpening) {
  EditorFixture e(false);
  // Unlearn mode is on and a key is held before the window exists. Opening must end both learn
  // states and reset the learn button. The lamps stay hidden until the first idle call.
  e.plug.doMidiUnlearn(true);
  e.plug.addPressedKey(60, 100);
  e.open();
  EXPECT_FALSE(e.plug.learnActive.load());
  EXPECT_FALSE(e.plug.unlearnMode.load());
  EXPECT_EQ(e.plug.learnButton, e.control(8));
  EXPECT_EQ(e.control(8)->GetValue(), 0.0);
  // Controls 16, 38 and 61 are the lamps of oscillators 1 to 3.
  for (int row : {16, 38, 61}) EXPECT_TRUE(e.control(row)->IsHidden()) << row;
  e.idle();
  EXPECT_FALSE(e.control(16)->IsHidden());  // a key is held and oscillator 1 is on
}

TEST(Editor, LampTruthTable) {
  struct Case {
    int keys;
    bool on[3];
    bool xMode;
    int xModeOsc;
    bool lit[3];
  };
  // A lamp is lit only with a held key and its oscillator on. In xMode only the lamp of xModeOsc
  // may light, and only if that oscillator is on. With xModeOsc -1 none lights, as the last three
  // cases show.
  const Case cases[] = {
      {0, {true, true, true}, false, -1, {false, false, false}},
      {1, {true, false, true}, false, -1, {true, false, true}},
      {2, {true, true, true}, true, 1, {false, true, false}},
      {1, {true, false, true}, true, 1, {false, false, false}},
      {1, {true, true, true}, true, -1, {false, false, false}},
      {1, {false, true, true}, true, 0, {false, false, false}},
  };
  EditorFixture e;
  for (const Case& c : cases) {
    // Keys are cleared per case so held-key counts do not carry over between cases.
    e.plug.clearHeldKeys();
    for (int k = 0; k < c.keys; ++k) e.plug.addPressedKey(60 + k, 100);
    for (int i = 0; i < 3; ++i) e.plug.oscOn[i] = c.on[i];
    e.plug.xMode = c.xMode;
    e.plug.xModeOsc = c.xModeOsc;
    e.idle();
    const int rows[3] = {16, 38, 61};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(!e.control(rows[i])->IsHidden(), c.lit[i]) << "lamp " << i + 1;
  }
}

TEST(Editor, SyncToHostSwapsTheRateKnobsAlsoAfterReopening) {
  EditorFixture e;
  // Each triple is a sync parameter index, the control shown while it is 0, and the control shown
  // while it is 1.
  const int pairs[3][3] = {{123, 137, 138}, {129, 142, 143}, {134, 147, 148}};
  for (auto& p : pairs) {
    EXPECT_FALSE(e.control(p[1])->IsHidden());
    EXPECT_TRUE(e.control(p[2])->IsHidden());
    e.plug.SetParameterValue(p[0], 1.0);
    EXPECT_FALSE(e.control(p[1])->IsHidden()) << "carried out only by the idle timer";
    e.idle();
    EXPECT_TRUE(e.control(p[1])->IsHidden());
    EXPECT_FALSE(e.control(p[2])->IsHidden());
    // A hidden knob takes no clicks: the one shown in its place does.
    EXPECT_EQ(e.g->GetMouseControl(e.control(p[1])->GetRECT().MW(), e.control(p[1])->GetRECT().MH()), e.control(p[2]));
  }
  e.close();
  // The reopened editor builds new controls that already match the sync values set above, without
  // an idle call. The reset to 0 again takes effect only at the next idle.
  e.open();
  for (auto& p : pairs) {
    EXPECT_TRUE(e.control(p[1])->IsHidden());
    EXPECT_FALSE(e.control(p[2])->IsHidden());
    e.plug.SetParameterValue(p[0], 0.0);
  }
  e.idle();
  for (auto& p : pairs) {
    EXPECT_FALSE(e.control(p[1])->IsHidden());
    EXPECT_TRUE(e.control(p[2])->IsHidden());
  }
}

namespace {
// Records, in call order, every parameter index sent to the host and each gesture begin or end.
struct HostLog : iplug::IHostBridge {
  std::vector<int> changed;
  std::vector<std::string> gestures;
  void InformHostOfParamChange(int idx, double) override { changed.push_back(idx); }
  void BeginInformHostOfParamChange(int idx) override { gestures.push_back("begin " + std::to_string(idx)); }
  void EndInformHostOfParamChange(int idx) override { gestures.push_back("end " + std::to_string(idx)); }
};
}  // namespace

TEST(Editor, UpdateUIRowsAndUnknownIndices) {
  EditorFixture e;
  HostLog host;
  e.plug.SetHostBridge(&host);
  // Drawing first gives a baseline where no control is dirty, so any later dirty flag comes from
  // updateUI.
  e.draw();
  // Unknown indices and a closed window change nothing.
  for (int idx : {-1, 0, 12, 152, 153, 100000}) e.plug.updateUI(idx, false);
  e.idle();
  for (int i = 0; i < e.g->NControls(); ++i) EXPECT_FALSE(e.g->GetControl(i)->IsDirty()) << i + 1;
  // Unison: both buttons redrawn.
  e.plug.updateUI(3, false);
  e.idle();
  EXPECT_TRUE(e.control(154)->IsDirty());
  EXPECT_TRUE(e.control(155)->IsDirty());
  EXPECT_TRUE(host.changed.empty());
  // A wave display: redrawn only, or redrawn and its value sent.
  e.draw();
  e.plug.updateUI(30, false);
  e.idle();
  EXPECT_TRUE(e.control(42)->IsDirty());
  EXPECT_TRUE(host.changed.empty());
  // With true, control 20 is marked dirty at once, with no idle call, and index 11 is sent to the
  // host once.
  e.plug.updateUI(11, true);
  EXPECT_TRUE(e.control(20)->IsDirty());
  EXPECT_EQ(host.changed, std::vector<int>{11});
  e.plug.SetHostBridge(nullptr);
}

TEST(Editor, ClickOnEmptySpaceReachesTheSizeControl) {
  EditorFixture e;
  // Points with no other control reach control 1, the size control behind everything. A point
  // inside a knob's rectangle reaches the knob.
  EXPECT_EQ(e.g->GetMouseControl(30, 700), e.control(1));
  EXPECT_EQ(e.g->GetMouseControl(1000, 1060), e.control(1));
  EXPECT_EQ(e.g->GetMouseControl(100, 250), e.control(13));
}

TEST(Editor, ClosingNullsTheKeptPointersAndIdleThenDoesNothing) {
  EditorFixture e;
  e.close();
  for (auto* c : e.plug.ledControls) EXPECT_EQ(c, nullptr);
  for (auto* c : e.plug.waveControls) EXPECT_EQ(c, nullptr);
  for (auto& p : e.plug.rateKnobs) EXPECT_TRUE(p[0] == nullptr && p[1] == nullptr);
  EXPECT_EQ(e.plug.unisonButtons[0], nullptr);
  EXPECT_EQ(e.plug.pasteButton, nullptr);
  EXPECT_EQ(e.plug.learnButton, nullptr);
  // Each call here would touch a kept control pointer if it were not null. The idle call must
  // handle a closed editor without them.
  e.plug.addPressedKey(60, 100);
  e.plug.updateUI(123, false);
  e.plug.editorMail.post(EditorMailbox::kLearnButtonOff);
  e.idle();  // nothing to touch
}

TEST(Editor, LearnCompletionSwitchesTheButtonOffInTheIdleTimer) {
  EditorFixture e;
  e.control(8)->SetValue(1.0);
  e.plug.doMidiLearn(true);
  e.plug.setMidiLearnCC(20);
  // The parameter change completes learning: learnActive clears at once, but the button's value
  // stays 1 until the idle timer resets it.
  e.plug.OnParamChange(5);
  EXPECT_FALSE(e.plug.learnActive.load());
  EXPECT_EQ(e.control(8)->GetValue(), 1.0);
  e.idle();
  EXPECT_EQ(e.control(8)->GetValue(), 0.0);
}

TEST(Editor, IdleBringsControlsToTheirParametersWithoutSendingBack) {
  EditorFixture e;
  HostLog host;
  e.plug.SetHostBridge(&host);
  iplug::IParam* p = e.plug.GetParam(78);
  // Setting the parameter directly bypasses the editor. Idle must copy its normalized value into
  // control 93 without informing the host.
  p->SetNormalized(0.25);  // as host automation does
  e.idle();
  EXPECT_DOUBLE_EQ(e.control(93)->GetValue(), p->GetNormalized());
  EXPECT_TRUE(host.changed.empty());
  e.plug.SetHostBridge(nullptr);
}

TEST(Editor, ALeftPressOnAParameterControlIsOneHostGesture) {
  EditorFixture e;
  HostLog host;
  e.plug.SetHostBridge(&host);
  // The drag starts inside control 13's rectangle (82..162 by 210..290). It must produce exactly
  // one begin/end pair for parameter 1 and at least one value change in between.
  e.drag(120, 250, 0, -40);
  EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 1", "end 1"}));
  EXPECT_FALSE(host.changed.empty());
  e.plug.SetHostBridge(nullptr);
}

TEST(Editor, RendersTheBackgroundAndTheControls) {
  EditorFixture e;
  e.draw();
  // A knob's pointer area differs from the empty panel; the panel is not black.
  const IColor panel = e.pixel(30, 1060);
  EXPECT_GT(panel.R + panel.G + panel.B, 20);
  e.plug.addPressedKey(60, 100);
  e.idle();
  e.draw();
  // A held key lights oscillator 1's lamp, so this pixel inside it must be strongly red after the
  // next draw.
  const IColor lit = e.pixel(366, 133);
  EXPECT_GT(lit.R, 200);
}

TEST(Editor, AProgramRecallRedrawsEverythingInTheIdleTimer) {
  EditorFixture e;
  e.draw();
  // The dirty flags appear only after the idle call, so the request itself redraws nothing.
  e.plug.OnPresetsModified();  // may come from the audio thread: only a request
  EXPECT_FALSE(e.control(13)->IsDirty());
  e.idle();
  for (int i = 0; i < e.g->NControls(); ++i) EXPECT_TRUE(e.g->GetControl(i)->IsDirty()) << i + 1;
}
