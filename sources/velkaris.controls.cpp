#include "velkaris.controls.h"

#include <cmath>

#include "graphics/IGraphicsEditorDelegate.h"
#include "iplug/IPlugParameter.h"
#include "labels.h"
#include "numeric.h"
#include "velkaris.h"
#include "velkaris.layout.h"
#include "wdl/wdlstring.h"

using namespace iplug;
using namespace iplug::igraphics;

Synth* synthOf(const IControl& c) { return dynamic_cast<Synth*>(c.GetDelegate()); }
Velkaris* velkarisOf(const IControl& c) { return dynamic_cast<Velkaris*>(c.GetDelegate()); }

// ======== (a) program display, utility buttons, commands and option menus ========

IQVPresetMenu::IQVPresetMenu(const IRECT& numberRect_, const IRECT& nameRect_)
    : IButtonControlBase(numberRect_.Union(nameRect_)), numberRect(numberRect_), nameRect(nameRect_) {}

void IQVPresetMenu::Draw(IGraphics&) {}

IQVUtilityKick::IQVUtilityKick(float x, float y, int identifier_, const IBitmap& picture)
    : IButtonControlBase(FrameRECT(x, y, picture)), IBitmapBase(picture), identifier(identifier_) {}

void IQVUtilityKick::Draw(IGraphics& g) { DrawBitmapFrame(g, mRECT, mValue); }

IQVOptionMenu::IQVOptionMenu(const IRECT& bounds, int ctrlTag) : IControl(bounds, ctrlTag) {}

void IQVOptionMenu::Draw(IGraphics&) {}

IQVSizeContextControl::IQVSizeContextControl(const IRECT& bounds, int ctrlTag) : IControl(bounds, ctrlTag) {}

void IQVSizeContextControl::Draw(IGraphics&) {}

// ======== (b) parameter controls ========

namespace {

constexpr int kNumSources = 21;
constexpr int kNumVoiceCounts = 7;

IText controlText(float size, const IColor& color) {
  return IText(size, color, layout::kFontFile, EAlign::Center, EVAlign::Middle);
}

// The entry 0 .. count - 1 of a list parameter's value (NaN and values outside are clamped).
int listIndexOf(const IControl& c, int count) {
  const IParam* p = c.GetParam();
  return p ? num::toIntClamped(p->Value(), 0, count - 1) : 0;
}

// Ticks the current entry alone and pops the menu up at the pointer.
void popUpAtPointer(IControl& c, IPopupMenu& menu, int current, float x, float y) {
  menu.CheckItemAlone(current);
  if (IGraphics* g = c.GetUI()) g->CreatePopupMenu(c, menu, IRECT(x, y, x, y));
}

// A menu's answer as the user's choice of list entry 0 .. count - 1 for c's parameter; false when
// the menu was dismissed or named no such entry.
bool takeListChoice(IControl& c, const IPopupMenu* selected, int count) {
  const int i = selected ? selected->GetChosenItemIdx() : -1;
  if (i < 0 || i >= count) return false;
  if (const IParam* p = c.GetParam()) c.SetValueFromUserInput(p->ToNormalized(i));
  return true;
}

}  // namespace

// ---- knob ----

IQVKnobControl::IQVKnobControl(float x, float y, const IBitmap& picture, int paramIdx, double gearing)
    : IBKnobControl(x, y, picture, paramIdx, EDirection::Vertical, gearing),
      valueBox(mRECT.GetPadded(8.f, 24.f, -8.f, -24.f)) {
  SetHideCursorOnDrag(false);
  mText = controlText(28.f, IColor(255, 64, 255, 64));
}

void IQVKnobControl::Draw(IGraphics& g) {
  DrawBitmapFrame(g, mRECT, mValue);
  // Stepped rotary switches (gearing 1) show their state by the picture alone.
  if (!(mGearing > 1.0) || !mMouseIsOver) return;
  g.FillRoundRect(IColor(160, 64, 64, 64), valueBox, 16.f);
  g.DrawText(mText, valueText().c_str(), mRECT);
}

std::string IQVKnobControl::valueText() const {
  const IParam* p = GetParam();
  if (!p) return {};
  WDL_String display;
  p->GetDisplay(display);
  return display.Get();
}

// ---- zone switch ----

IQVSwitchControl::IQVSwitchControl(float x, float y, const IBitmap& picture, int paramIdx)
    : IBSwitchControl(x, y, picture, paramIdx) {}

void IQVSwitchControl::OnMouseDown(float x, float y, const IMouseMod&) {
  const int n = mBitmap.N();
  double v;
  if (n < 2) {
    v = mValue + 1.0;
  } else {
    const bool sideBySide = mBitmap.GetFramesAreHorizontal();
    const float position = sideBySide ? x - mRECT.L : y - mRECT.T;
    const int frameSize = num::toInt(sideBySide ? mBitmap.Width() : mBitmap.Height()) / n;
    if (frameSize <= 0) return;  // no picture: no zones to pick from
    // Single precision as the zones were always computed; the edge pixel stays in the last zone.
    const float zone = std::floor(static_cast<float>(n) * position / static_cast<float>(frameSize));
    const int k = num::toIntClamped(zone, 0, n - 1);
    v = 1.0 - static_cast<double>(k) / (n - 1);
  }
  if (v > 1.001) v = 0.0;
  mMouseDown = true;
  SetValue(v);
  SetDirty(true);
}

// ---- Off/On buttons and the unison pair ----

IQVButtonKick::IQVButtonKick(float x, float y, int index_, const IBitmap& offPicture_, const IBitmap& onPicture_)
    : IBButtonControl(x, y, offPicture_), offPicture(offPicture_), onPicture(onPicture_), index(index_) {}

int IQVButtonKick::GetShownParamIdx() const {
  return index == layout::kCtrlTagUnisonOn || index == layout::kCtrlTagUnisonOff ? 3 : index;
}

bool IQVButtonKick::isLit() const {
  IGEditorDelegate* d = GetDelegate();
  const IParam* p = d ? d->GetParam(GetShownParamIdx()) : nullptr;
  if (!p) return false;
  const bool high = p->Value() >= 0.5;
  return index == layout::kCtrlTagUnisonOff ? !high : high;
}

void IQVButtonKick::Draw(IGraphics& g) {
  const IBitmap& picture = isLit() ? onPicture : offPicture;
  g.DrawBitmap(picture, mRECT, pressed ? 2 : 1, &mBlend);
}

void IQVButtonKick::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IBButtonControl::OnMouseDown(x, y, mod);
  pressed = true;
}

void IQVButtonKick::OnMouseUp(float, float, const IMouseMod&) {
  pressed = false;
  IGEditorDelegate* d = GetDelegate();
  const int p = GetShownParamIdx();
  if (const IParam* param = d ? d->GetParam(p) : nullptr) {
    const double v = index == layout::kCtrlTagUnisonOn    ? 1.0
                     : index == layout::kCtrlTagUnisonOff ? 0.0
                     : param->Value() >= 0.5              ? 0.0
                                                          : 1.0;
    // The framework gives this unbound control no gesture: the click is one edit for the host.
    d->BeginInformHostOfParamChangeFromUI(p);
    d->SendParameterValueFromUI(p, v);
    d->EndInformHostOfParamChangeFromUI(p);
  }
  SetValue(0.0);
  SetDirty(false);
}

// ---- MIDI learn switch ----

IQVSwitchMidiLearn::IQVSwitchMidiLearn(float x, float y, const IBitmap& picture, int ctrlTag)
    : IBSwitchControl(x, y, picture, ctrlTag) {}

void IQVSwitchMidiLearn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.L) {
    IBSwitchControl::OnMouseDown(x, y, mod);
    Synth* s = synthOf(*this);
    if (!s) return;
    // This click says what the user wants now: an earlier step's completion that the idle timer
    // has not shown yet must not switch off the step started here.
    s->takeLearnButtonOffRequest();
    const bool on = mValue > 0.0;
    if (learnMode)
      s->doMidiLearn(on);
    else
      s->doMidiUnlearn(on);
  } else if (mod.R && mValue == 0.0) {
    learnMode = !learnMode;
    if (IGraphics* g = GetUI()) {
      const layout::PictureSpec& spec = learnMode ? layout::kPictures[layout::kLearn] : layout::kUnlearnPicture;
      SetBitmap(g->LoadBitmap(spec.file, spec.frames, false));
    }
    SetDirty(true);
  }
}

// ---- modulation source ----

IQVSourceControl::IQVSourceControl(float x, float y, int paramIdx, bool dim_)
    : IControl(IRECT::MakeXYWH(x, y, layout::kSourceW, layout::kSourceH), paramIdx), menu(""), dim(dim_) {}

void IQVSourceControl::OnInit() {
  mText = controlText(24.f, IColor(192, 255, 128, 0));
  dimText = controlText(24.f, IColor(128, 160, 128, 96));
}

int IQVSourceControl::source() const { return listIndexOf(*this, kNumSources); }

const IText& IQVSourceControl::currentStyle() const { return dim && source() == 0 ? dimText : mText; }

void IQVSourceControl::Draw(IGraphics& g) { g.DrawText(currentStyle(), labelModSources[source()], mRECT); }

void IQVSourceControl::OnMouseDown(float x, float y, const IMouseMod&) {
  menu.Clear();
  for (int i = 0; i < kNumSources; ++i) menu.AddItem(labelModSrcDesc[i]);
  popUpAtPointer(*this, menu, source(), x, y);
}

void IQVSourceControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
  takeListChoice(*this, selectedMenu, kNumSources);
}

void IQVSourceControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  if (IGraphics* g = GetUI()) g->SetMouseCursor(ECursor::HAND);
}

void IQVSourceControl::OnMouseOut() {
  IControl::OnMouseOut();
  if (IGraphics* g = GetUI()) g->SetMouseCursor(ECursor::ARROW);
}

// ---- voice count ----

IQVVoicesControl::IQVVoicesControl(float x, float y, const IBitmap& picture, int paramIdx)
    : IBitmapControl(x, y, picture, paramIdx), menu("") {}

void IQVVoicesControl::OnInit() {
  for (int i = 0; i < kNumVoiceCounts; ++i) menu.AddItem(labelPolyphonyModes[i], i);
}

void IQVVoicesControl::OnMouseDown(float x, float y, const IMouseMod&) {
  popUpAtPointer(*this, menu, listIndexOf(*this, kNumVoiceCounts), x, y);
}

void IQVVoicesControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
  if (takeListChoice(*this, selectedMenu, kNumVoiceCounts)) SetDirty(false);
}

// ======== (c) wave-table display and tuning selector ========

IQVWaveTableControl::IQVWaveTableControl(float x, float y, int paramIdx)
    : IControl(IRECT::MakeXYWH(x, y, layout::kWaveW, layout::kWaveH), paramIdx) {}

void IQVWaveTableControl::Draw(IGraphics&) {}

IQVTuningControl::IQVTuningControl(const IRECT& bounds, int) : IButtonControlBase(bounds) {}

void IQVTuningControl::Draw(IGraphics&) {}
