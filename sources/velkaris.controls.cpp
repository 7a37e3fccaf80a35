/*
 * Implements the editor's own controls: knobs with a hover value box, zone switches, Off/On and
 * unison buttons, the MIDI learn switch, the modulation-source and voice-count menus, the
 * wave-table display with its category menu and user-wave loading, and the tuning selector.
 * Controls reach the plug-in through their delegate (synthOf, velkarisOf). They hand choices back
 * through SetValueFromUserInput or the delegate's host-notification calls, so the host sees each
 * one as a user edit. Menu controls build their menu on mouse down and decode the chosen item
 * index in OnPopupMenuSelection, so the item order at build time must match that decoding.
 */
#include "velkaris.controls.h"

#include <cmath>

#include "graphics/IGraphicsEditorDelegate.h"
#include "iplug/IPlugParameter.h"
#include "labels.h"
#include "numeric.h"
#include "velkaris.h"
#include "velkaris.layout.h"
#include "velkaris.wave.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "graphics/utf8.h"
#include "wdl/filereadwrite.h"
#include "wdl/wdlstring.h"

using namespace iplug;
using namespace iplug::igraphics;

// dynamic_cast gives null when the delegate is not of that class; every caller checks for it.
Synth* synthOf(const IControl& c) { return dynamic_cast<Synth*>(c.GetDelegate()); }
Velkaris* velkarisOf(const IControl& c) { return dynamic_cast<Velkaris*>(c.GetDelegate()); }

// ======== (a) program display, utility buttons, commands and option menus ========
// In velkaris.controls.program.cpp.

// ======== (b) parameter controls ========

namespace {

// Entries of the source list: labelModSources and labelModSrcDesc are indexed 0..20.
constexpr int kNumSources = 21;
constexpr int kNumVoiceCounts = 7;

IText controlText(float size, const IColor& color) {
  return IText(size, color, layout::kFontFile, EAlign::Center, EVAlign::Middle);
}

// The entry 0 .. count - 1 of a list parameter's value (NaN and values outside are clamped).
int listIndexOf(const IControl& c, int count) {
  const IParam* p = c.GetParam();
  return p ? num::nearestIntClamped(p->Value(), 0, count - 1) : 0;
}

// Ticks the current entry alone and pops the menu up at the pointer.
void popUpAtPointer(IControl& c, IPopupMenu& menu, int current, float x, float y) {
  menu.CheckItemAlone(current);
  // A zero-size rectangle at the pointer makes the menu open where the user clicked.
  if (IGraphics* g = c.GetUI()) g->CreatePopupMenu(c, menu, IRECT(x, y, x, y));
}

// A menu's answer as the user's choice of list entry 0 .. count - 1 for c's parameter; false when
// the menu was dismissed or named no such entry.
bool takeListChoice(IControl& c, const IPopupMenu* selected, int count) {
  const int i = selected ? selected->GetChosenItemIdx() : -1;
  if (i < 0 || i >= count) return false;
  // ToNormalized turns the entry index into the parameter's 0..1 value; for example, entry 3 of a
  // 0..6 list becomes 0.5.
  if (const IParam* p = c.GetParam()) c.SetValueFromUserInput(p->ToNormalized(i));
  return true;
}

}  // namespace

// ---- knob ----

IQVKnobControl::IQVKnobControl(float x, float y, const IBitmap& picture, int paramIdx, double gearing)
    : IBKnobControl(x, y, picture, paramIdx, EDirection::Vertical, gearing),
      valueBox(mRECT.GetPadded(8.f, 24.f, -8.f, -24.f)) {
  // The cursor stays visible during a drag.
  SetHideCursorOnDrag(false);
  mText = controlText(28.f, IColor(255, 64, 255, 64));
}

void IQVKnobControl::Draw(IGraphics& g) {
  DrawBitmapFrame(g, mRECT, mValue);
  // Stepped rotary switches (gearing 1) show their state by the picture alone.
  if (!(mGearing > 1.0) || !mMouseIsOver) return;
  g.FillRoundRect(IColor(160, 64, 64, 64), valueBox, 16.f);
  // Wide texts ("19912", "50:50") stay inside the box, clear of its rounded ends.
  g.DrawFittedText(mText, valueText().c_str(), valueBox.GetPadded(8.f, 0.f, -8.f, 0.f));
}

std::string IQVKnobControl::valueText() const {
  const IParam* p = GetParam();
  if (!p) return {};
  WDL_String display;
  // The parameter formats its own display text, units included.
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
    // The control's extent is split into n equal zones, and the first zone gives 1.0 and the last
    // 0.0. For example, with n = 3 and a 180-pixel strip, frameSize is 60; a click at 25 gives
    // zone 1.25, so k = 1 and v = 0.5. A click at 60 gives 3, which is clamped to 2, so v = 0.
    const int frameSize = num::toInt(sideBySide ? mBitmap.Width() : mBitmap.Height()) / n;
    if (frameSize <= 0) return;  // no picture: no zones to pick from
    // Single precision as the zones were always computed; the edge pixel stays in the last zone.
    const float zone = std::floor(static_cast<float>(n) * position / static_cast<float>(frameSize));
    const int k = num::toIntClamped(zone, 0, n - 1);
    v = 1.0 - static_cast<double>(k) / (n - 1);
  }
  // Only the single-frame path can go past 1.
  if (v > 1.001) v = 0.0;
  mMouseDown = true;
  SetValue(v);
  SetDirty(true);
}

// ---- Off/On buttons and the unison pair ----

IQVButtonKick::IQVButtonKick(float x, float y, int index_, const IBitmap& offPicture_, const IBitmap& onPicture_)
    : IBButtonControl(x, y, offPicture_), offPicture(offPicture_), onPicture(onPicture_), index(index_) {}

int IQVButtonKick::GetShownParamIdx() const {
  // Both unison tags show and set parameter 3; any other tag is itself the parameter index.
  return index == layout::kCtrlTagUnisonOn || index == layout::kCtrlTagUnisonOff ? 3 : index;
}

bool IQVButtonKick::isLit() const {
  IGEditorDelegate* d = GetDelegate();
  const IParam* p = d ? d->GetParam(GetShownParamIdx()) : nullptr;
  if (!p) return false;
  const bool high = p->Value() >= 0.5;
  // Unison Off lights while the parameter is low, so the pair always shows opposite states.
  return index == layout::kCtrlTagUnisonOff ? !high : high;
}

void IQVButtonKick::Draw(IGraphics& g) {
  // Frame 2 while the mouse is held down, frame 1 otherwise.
  g.DrawBitmap(shownPicture(), mRECT, pressed ? 2 : 1, &mBlend);
}

void IQVButtonKick::OnRescale() {
  IBButtonControl::OnRescale();
  // Both pictures are reloaded for the new scale, not only the one in use now.
  offPicture = ForScale(GetUI(), offPicture);
  onPicture = ForScale(GetUI(), onPicture);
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
    // Unison On always sets 1 and Unison Off always sets 0; any other button toggles, so 0.7
    // becomes 0.0.
    const double v = index == layout::kCtrlTagUnisonOn    ? 1.0
                     : index == layout::kCtrlTagUnisonOff ? 0.0
                     : param->Value() >= 0.5              ? 0.0
                                                          : 1.0;
    // The framework gives this unbound control no gesture: the click is one edit for the host.
    d->BeginInformHostOfParamChangeFromUI(p);
    d->SendParameterValueFromUI(p, v);
    d->EndInformHostOfParamChangeFromUI(p);
  }
  // The control does not keep the parameter's value: it drops back to 0 after each click, without
  // triggering its action.
  SetValue(0.0);
  SetDirty(false);
}

// ---- MIDI learn switch ----

IQVSwitchMidiLearn::IQVSwitchMidiLearn(float x, float y, const IBitmap& picture, int ctrlTag)
    : IBSwitchControl(x, y, picture, ctrlTag) {}

void IQVSwitchMidiLearn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // A left click toggles learning. A right click swaps between learn and unlearn modes, but only
  // while the switch is off, so a running step never changes mode.
  if (mod.L) {
    IBSwitchControl::OnMouseDown(x, y, mod);
    Synth* s = synthOf(*this);
    if (!s) return;
    // This click says what the user wants now: an earlier step's completion that the idle timer
    // has not shown yet must not switch off the step started here.
    s->takeLearnButtonOffRequest();
    // mValue has already been toggled by the base class's mouse-down.
    const bool on = mValue > 0.0;
    if (learnMode)
      s->doMidiLearn(on);
    else
      s->doMidiUnlearn(on);
  } else if (mod.R && mValue == 0.0) {
    learnMode = !learnMode;
    if (IGraphics* g = GetUI()) {
      const layout::PictureSpec& spec = learnMode ? layout::kPictures[layout::kLearn] : layout::kUnlearnPicture;
      // Shows the picture for the new mode so that the user can see which mode a left click will
      // start.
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
  // The dim style applies only when dim was asked for and the source is entry 0.
  dimText = controlText(24.f, IColor(128, 160, 128, 96));
}

int IQVSourceControl::source() const { return listIndexOf(*this, kNumSources); }

const IText& IQVSourceControl::currentStyle() const { return dim && source() == 0 ? dimText : mText; }

void IQVSourceControl::Draw(IGraphics& g) { g.DrawText(currentStyle(), labelModSources[source()], mRECT); }

void IQVSourceControl::OnMouseDown(float x, float y, const IMouseMod&) {
  // Rebuilt from the long descriptions on each press, while Draw shows the short labels.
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
  // Built once with item tags equal to the entries; only the check mark changes later.
  for (int i = 0; i < kNumVoiceCounts; ++i) menu.AddItem(labelPolyphonyModes[i], i);
}

void IQVVoicesControl::OnMouseDown(float x, float y, const IMouseMod&) {
  popUpAtPointer(*this, menu, listIndexOf(*this, kNumVoiceCounts), x, y);
}

void IQVVoicesControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
  // Redraws without triggering the control's action a second time.
  if (takeListChoice(*this, selectedMenu, kNumVoiceCounts)) SetDirty(false);
}

// ======== (c) wave-table display and tuning selector ========

namespace {

// The oscillator (0..2) whose wave-table parameter is paramIdx, or -1.
int oscillatorOf(int paramIdx) {
  // kWaveTableParams lists the three oscillators' wave-table parameters in oscillator order.
  for (int k = 0; k < 3; ++k)
    if (Velkaris::kWaveTableParams[k] == paramIdx) return k;
  return -1;
}

// Wave Shape, Start Phase, Wave Mode and Off/On of each oscillator.
constexpr int kShapeParams[3] = {param::kOsc1WaveShape, param::kOsc2WaveShape, param::kOsc3WaveShape};
constexpr int kStartPhaseParams[3] = {param::kOsc1StartPhase, param::kOsc2StartPhase, param::kOsc3StartPhase};
constexpr int kModeParams[3] = {param::kOsc1WaveMode, param::kOsc2WaveMode, param::kOsc3WaveMode};
constexpr int kOnParams[3] = {param::kOsc1On, param::kOsc2On, param::kOsc3On};

// The text from the last "." of the last path component ("/" or "\\"), or "".
std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder: "a.b/c" gives "", while "c.WAV" gives
  // ".WAV".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool sameNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Integer nearest to x, halves away from zero, saturating (NaN gives 0).
int nearest(double x) { return num::toInt(std::round(x)); }

// A normalized parameter-side value in 0..1 (NaN gives 0).
double unit(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }

constexpr size_t kMaxShownName = 255;
// A SysEx file must hold whole messages of this size.
constexpr int kSysExMessageSize = 410;

}  // namespace

IQVWaveTableControl::IQVWaveTableControl(float x, float y, int paramIdx_)
    : IControl(IRECT::MakeXYWH(x, y, layout::kWaveW, layout::kWaveH), paramIdx_), paramIdx(paramIdx_) {
  const layout::Bounds name = layout::waveNameBounds({layout::Kind::WaveTable, paramIdx_, x, y, 0, 0, layout::kNoPicture,
                                                      layout::kNoPicture, 0, false, ""});
  nameRect = IRECT(name.L, name.T, name.R, name.B);
  // The wave number sits in a 36x24 box at the top right.
  numberRect = IRECT(mRECT.R - 40, mRECT.T, mRECT.R - 4, mRECT.T + 24);
  mText = IText(24, COLOR_BLACK, layout::kFontFile, EAlign::Center, EVAlign::Bottom);
  numberText = IText(24, COLOR_BLACK, layout::kFontFile, EAlign::Far, EVAlign::Top);
}

IQVWaveTableControl::~IQVWaveTableControl() = default;

void IQVWaveTableControl::OnInit() {
  owner = velkarisOf(*this);
  const int k = oscillatorOf(paramIdx);
  // Without an owner or an oscillator, mipMap stays null and the curve draws flat with wave number
  // 1.
  if (!owner || k < 0) return;
  mipMap = &owner->mipMaps[k];
  tableDefs = &owner->tableDefs;
  // The parameter pointers stay null when no parameters exist yet; every use checks them.
  if (owner->NParams() <= 0) return;
  shapeParam = owner->GetParam(kShapeParams[k]);
  startPhaseParam = owner->GetParam(kStartPhaseParams[k]);
  modeParam = owner->GetParam(kModeParams[k]);
  onParam = owner->GetParam(kOnParams[k]);
}

IQVWaveTableControl::Curve IQVWaveTableControl::computeCurve() {
  Curve c{};
  const bool on = onParam && onParam->Value() >= 0.5;
  c.color = on ? IColor(192, 64, 212, 255) : IColor(192, 144, 128, 112);
  if (!mipMap) {
    c.waveNumber = 1;
    return c;
  }
  // The mip map is read only inside this scope, which ends when the curve is complete.
  publish::ReadEpoch::Scope reading(epoch);
  const int n = std::max(1, mipMap->getNumWaves());
  const int id = mipMap->getTableId();
  const double shape = unit(shapeParam ? shapeParam->Value() : 0.0);
  const bool raw = modeParam && modeParam->Value() >= 0.5;
  // e is the position between waves. For example, with 64 waves and shape 0.5, e = 31.5:
  // interpolation mixes waves 31 and 32 at 0.5 each, raw mode plays wave 32 (halves round up), and
  // the shown number is 33.
  const double e = (n - 1) * shape;
  const int waveA = std::clamp(raw ? nearest(e) : num::toInt(std::floor(e)), 0, n - 1);
  const int waveB = std::min(waveA + 1, n - 1);
  const double wB = e - std::floor(e), wA = 1.0 - wB;
  c.waveNumber = std::clamp(nearest(e), 0, n - 1) + 1;

  // Tables 0..2 make pulse and PWM from two readings of one wave, as the oscillator does.
  int off = 0;
  // Second-read offsets within a 2048-sample wave: at shape 0.25, table 0 gives 256, table 1 gives
  // 768, and table 2 gives 1536. The mask 2047 wraps both reads.
  if (id == 0) off = num::toInt(std::floor(shape * 1024.0));
  else if (id == 1) off = num::toInt((1.0 - shape) * 1024.0);
  else if (id == 2) off = num::toInt(std::floor((shape + 0.5) * 2048.0));

  const auto S = [&](int w, int i) -> double {
    return mipMap->getSample(0, static_cast<unsigned>(w), static_cast<unsigned>(i));
  };
  // The start phase picks the first sample; each point then advances by the same fixed step.
  float pos = static_cast<float>(unit(startPhaseParam ? startPhaseParam->GetNormalized() : 0.0) * 2048.0);
  for (int j = 0; j < kNumPoints; ++j) {
    if (j > 0) pos += 10.5567007f;
    const int idx = num::toInt(std::floor(pos) + 2048.0);
    const int i0 = idx & 2047, i1 = (idx + off) & 2047;
    double v;
    // Table 0 averages the two readings; tables 1 and 2 take their difference, scaled by 0.75.
    if (id == 0) v = (S(waveA, i0) + S(waveA, i1)) * 0.5;
    else if (id == 1 || id == 2) v = (S(waveA, i0) - S(waveA, i1)) * 0.75;
    else if (raw) v = S(waveA, i0);
    else v = S(waveA, i0) * wA + S(waveB, i0) * wB;
    c.s[j] = static_cast<float>(v);
  }
  return c;
}

void IQVWaveTableControl::Draw(IGraphics& g) {
  const Curve c = computeCurve();
  waveColor = c.color;
  // A sample of 1 is drawn 32 pixels above the centre line at T + 56, and -1 is drawn 32 pixels
  // below it.
  const auto yOf = [&](int j) { return mRECT.T + 56.f - 32.f * c.s[j]; };
  for (int j = 0; j + 1 < kNumPoints; ++j)
    g.DrawLine(waveColor, mRECT.L + 4.f + j, yOf(j), mRECT.L + 5.f + j, yOf(j + 1), nullptr, 2.f);
  // The curve needs no owner; the name and number do.
  if (!owner) return;
  IText nameStyle = mText;
  nameStyle.mFGColor = waveColor;
  g.DrawFittedText(nameStyle, SanitizeLabel(owner->getWaveTableName(paramIdx), kMaxShownName).c_str(),
                   nameRect.GetPadded(layout::kDataTextPad, 0.f, -layout::kDataTextPad, 0.f));
  IText numberStyle = numberText;
  numberStyle.mFGColor = waveColor;
  char number[16];
  std::snprintf(number, sizeof number, "%i", c.waveNumber);
  g.DrawText(numberStyle, number, numberRect);
}

void IQVWaveTableControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
  menu.Clear();
  categoryMenus.clear();
  categoryTableCounts.clear();
  userMenu = nullptr;
  if (!owner || !tableDefs || !GetUI()) return;
  const int self = oscillatorOf(paramIdx);
  // A right, Shift or Ctrl click offers copying to each oscillator. The item index is the target,
  // and the control's own oscillator is disabled.
  if (mod.R || mod.S || mod.C) {
    for (int k = 0; k < 3; ++k) {
      char text[64];
      std::snprintf(text, sizeof text, "Copy Settings to Oscillator %i", k + 1);
      menu.AddItem(text, -1, k == self ? IPopupMenu::Item::kDisabled : IPopupMenu::Item::kNoFlags);
    }
  } else {
    const TableDefs::List& categories = tableDefs->getAllCategoriesSorted();
    // Submenus by category id; the catalogue's ids and sort positions are small numbers.
    std::vector<IPopupMenu*> byId;
    for (const auto& [sortPos, cat] : categories) {
      auto* sub = new IPopupMenu();
      menu.AddItem(SanitizeLabel(cat.name, kMaxShownName).c_str(), sub, sortPos);
      // byId is indexed by category id and grows as needed, so a table's category finds its
      // submenu directly.
      if (byId.size() <= cat.id) byId.resize(cat.id + 1u, nullptr);
      byId[cat.id] = sub;
      categoryMenus.push_back(sub);
      categoryTableCounts.push_back(0);
    }
    const IParam* p = GetParam();
    const int current = p ? p->Int() : -1;
    for (const auto& [sortPos, def] : tableDefs->getAllTablesSorted()) {
      IPopupMenu* sub = def.category < byId.size() ? byId[def.category] : nullptr;
      if (!sub) continue;
      // Counts items per submenu, so that a selection can be turned back into a sort position.
      for (size_t m = 0; m < categoryMenus.size(); ++m)
        if (categoryMenus[m] == sub) ++categoryTableCounts[m];
      // An unnamed user slot still gets a disabled item, so item indices keep matching sort
      // positions.
      if (def.name && *def.name)
        sub->AddItem(SanitizeLabel(def.name, kMaxShownName).c_str(), -1,
                     def.id == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
      else
        sub->AddItem("[not defined]", -1, IPopupMenu::Item::kDisabled);
    }
    const uint16_t user = tableDefs->getUserCategoryId();
    userMenu = user < byId.size() ? byId[user] : nullptr;
    if (userMenu) {
      // The user submenu holds its three slot items at 0..2, a separator at 3 and the load items
      // at 4..6, which is what OnPopupMenuSelection decodes.
      userMenu->AddSeparator(3);
      userMenu->AddItem("Load Wave Table 1...", 4);
      userMenu->AddItem("Load Wave Table 2...", 5);
      userMenu->AddItem("Load Wave Table 3...", 6);
    }
  }
  GetUI()->CreatePopupMenu(*this, menu, IRECT(x, y, x, y));
}

void IQVWaveTableControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
  if (!selectedMenu || !owner) return;
  const int k = selectedMenu->GetChosenItemIdx();
  if (k < 0) return;
  if (selectedMenu == &menu) {
    const int self = oscillatorOf(paramIdx);
    // Items 0..2 copy this oscillator's settings to oscillator k.
    if (self >= 0 && k <= 2) owner->copyOsc(self, k);
    return;
  }
  // Items 0..2 of the user submenu are the slots' tables and fall through to the lookup below.
  if (selectedMenu == userMenu && k >= 4 && k <= 6) {
    loadUserWaveTable(k - 4);
    return;
  }
  // A table item: its sort position counts the table items of every submenu before this one.
  int sortPos = k;
  bool found = false;
  for (size_t m = 0; m < categoryMenus.size(); ++m) {
    if (categoryMenus[m] == selectedMenu) {
      found = true;
      break;
    }
    sortPos += categoryTableCounts[m];
  }
  // A submenu not built by the last press finds nothing.
  if (!found || sortPos < 0 || sortPos > 0xFFFF || !tableDefs) return;
  const unsigned short id = tableDefs->getIdBySortId(static_cast<unsigned short>(sortPos));
  if (id == TableDefs::kNoTable) return;
  if (const IParam* p = GetParam()) SetValueFromUserInput(p->ToNormalized(id));
}

void IQVWaveTableControl::loadUserWaveTable(int slot) {
  IGraphics* g = GetUI();
  if (!g || !owner) return;
  // The dialog starts in homePath and remembers the chosen folder even when the user cancels.
  g->PromptForFile(WDL_String(), owner->homePath, EFileAction::Open, "wav syx",
                   [this, g, slot](const WDL_String& file, const WDL_String& folder) {
                     owner->homePath.Set(folder.Get());
                     if (!file.GetLength()) return;
                     // The load follows the box that tells what the file is.
                     const std::string path = file.Get();
                     // path is captured by value because the answer may arrive after this callback
                     // has returned.
                     checkSelectedFile(path.c_str(), [this, g, slot, path](bool ok) {
                       WDL_String f(path.c_str());
                       if (ok && owner->loadWaveTable(slot, &f)) {
                         // Selects the loaded slot on this oscillator.
                         if (const IParam* p = GetParam()) SetValueFromUserInput(p->ToNormalized(eUserTable1 + slot));
                         // Every oscillator that plays this slot rebuilds its table from the new data.
                         for (int param : Velkaris::kWaveTableParams) owner->updateUI(param, true);
                       } else {
                         g->ShowMessageBox("Cannot load file!", "Error", kMB_OK);
                       }
                     });
                   });
}

bool IQVWaveTableControl::checkSelectedFile(const char* pathText, std::function<void(bool ok)> then) {
  const std::string path = pathText ? pathText : "";
  IGraphics* g = GetUI();
  // answer calls then at once and returns ok.
  const auto answer = [&](bool ok) {
    if (then) then(ok);
    return ok;
  };
  if (path.empty()) return answer(false);
  const auto tell = [&](const std::string& text, bool ok) {
    if (!g) return answer(ok);
    // With an editor, then runs when the box is closed; the value returned is what is known now.
    g->ShowMessageBox(text.c_str(), "Load Wave Table", kMB_OK, [then, ok](EMsgBoxResult) {
      if (then) then(ok);
    });
    return ok;
  };
  const std::string ext = extensionOf(path);
  if (sameNoCase(ext, ".wav")) {
    WaveReader reader;
    if (!reader.Open(path.c_str())) return answer(false);
    const uint32_t frames = reader.getFrames();
    reader.Close();
    // Counts whole 2048-sample waves, at most 64. For example, 4096 frames makes 2 waves, and 5000
    // frames also 2, with the warning text.
    const uint32_t waves = std::min<uint32_t>(frames / 2048, 64);
    char text[256];
    if (frames <= 2048)
      std::snprintf(text, sizeof text, "This is a single cycle waveform file\nwith %i samples.", static_cast<int>(frames));
    else if (frames % 2048 == 0)
      std::snprintf(text, sizeof text, "This is assumed to be a wave table file\nwith %i waves of %i samples.",
                    static_cast<int>(waves), 2048);
    else
      std::snprintf(text, sizeof text,
                    "This file does not have the correct Velkaris wave table format.\nHowever, it is treated as a "
                    "wave table with %i waves of %i samples.",
                    static_cast<int>(waves), 2048);
    return tell(text, true);
  }
  if (sameNoCase(ext, ".syx")) {
    // At least one whole message, and its header bytes really read.
    bool ok = false;
    WDL_FileRead file(path.c_str());
    if (file.IsOpen()) {
      const int64_t size = file.GetSize();
      uint8_t head[5] = {};
      // Needs whole messages, then fixed values at bytes 0, 1, 2 and 4 of the header; byte 3 is
      // not checked.
      ok = size >= kSysExMessageSize && size % kSysExMessageSize == 0 && file.Read(head, 5) == 5 &&
           head[0] == 0xF0 && head[1] == 0x3E && head[2] == 0x13 && head[4] == 0x12;
    }
    if (ok) {
      return tell("This is assumed to be a Blofield\nwave table file with 64 waves.", true);
    }
    return tell("Invalid file format! Cannot load\n\"" + SanitizeLabel(fileNameOf(path), kMaxShownName) + "\".", false);
  }
  // Any other extension passes with ok true.
  return tell("", true);
}

void IQVWaveTableControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  if (GetUI()) GetUI()->SetMouseCursor(ECursor::HAND);
}

void IQVWaveTableControl::OnMouseOut() {
  IControl::OnMouseOut();
  if (GetUI()) GetUI()->SetMouseCursor(ECursor::ARROW);
}

IQVTuningControl::IQVTuningControl(const IRECT& bounds, int) : IButtonControlBase(bounds) {}

void IQVTuningControl::OnInit() {
  synth = synthOf(*this);
  mText = IText(24, IColor(192, 255, 128, 0), layout::kFontFile, EAlign::Center, EVAlign::Middle);
}

std::string IQVTuningControl::shownName() const {
  // -1 asks for the current tuning, or the MTS-ESP master's scale name.
  return synth ? SanitizeLabel(synth->getTuningName(-1), kMaxShownName) : std::string();
}

void IQVTuningControl::Draw(IGraphics& g) {
  // In the dark field inside the panel's frame, clear of its edges.
  const float inset = layout::kTuningFieldInset + layout::kDataTextPad;
  // The inset applies to both sides, so the text stays centred in the field.
  if (synth) g.DrawFittedText(mText, shownName().c_str(), mRECT.GetPadded(inset, 0.f, -inset, 0.f));
}

void IQVTuningControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  if (GetUI()) GetUI()->SetMouseCursor(ECursor::HAND);
  // Set on every hover, so the tooltip follows tuning changes.
  SetTooltip(shownName().c_str());
}

void IQVTuningControl::OnMouseOut() {
  IControl::OnMouseOut();
  if (GetUI()) GetUI()->SetMouseCursor(ECursor::ARROW);
}

void IQVTuningControl::OnMouseDown(float x, float y, const IMouseMod&) {
  menu.Clear();
  if (!synth || !GetUI()) return;
  if (synth->hasMTSMaster()) {
    menu.AddItem("Tuning is controlled by MTS-ESP Master");
  } else {
    // Items 0..13 are the built-in tunings at their own numbers; the separator is 14, the user
    // tuning 15, the next separator 16, and Load 17.
    for (int t = 0; t < Synth::kTuningUser; ++t) menu.AddItem(synth->getTuningName(t));
    menu.AddSeparator();
    const std::string user = SanitizeLabel(synth->getTuningName(Synth::kTuningUser), kMaxShownName);
    if (user.empty()) menu.AddItem("[not available]", -1, IPopupMenu::Item::kDisabled);
    else menu.AddItem(user.c_str());
    menu.AddSeparator();
    menu.AddItem("Load Tuning...");
    const int current = synth->tuning.load();
    // The user tuning (14) sits at item 15 because of the separator before it.
    menu.CheckItemAlone(current == Synth::kTuningUser ? 15 : current);
  }
  GetUI()->CreatePopupMenu(*this, menu, IRECT(x, y, x, y));
}

void IQVTuningControl::loadTuningFile(IGraphics& g, const std::string& path) {
  // A failed load leaves the user table as it was and the current tuning selected; only a
  // successful one switches to the user tuning.
  if (synth->loadTuning(path.c_str(), bPrioritizeExactTuning) != 0)
    g.ShowMessageBox("Cannot load file!", "Error", kMB_OK);
  else
    synth->setTuning(Synth::kTuningUser);
  SetDirty(false);
}

// The menu opens at the press; the release has nothing left to do.
void IQVTuningControl::OnMouseUp(float, float, const IMouseMod&) {}

void IQVTuningControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
  // Under an MTS-ESP master the menu holds only a notice, so any choice is ignored.
  if (!selectedMenu || !synth || synth->hasMTSMaster()) return;
  const int k = selectedMenu->GetChosenItemIdx();
  if (k < 0) return;
  // Items 0..13 match the tuning numbers directly.
  if (k <= 13) {
    synth->setTuning(k);
  } else if (k == 15) {
    synth->setTuning(Synth::kTuningUser);
  } else if (k == 17) {
    IGraphics* g = GetUI();
    if (!g) return;
    g->PromptForFile(WDL_String(), synth->homePath, EFileAction::Open, "tun scl kbm",
                     [this, g](const WDL_String& file, const WDL_String& folder) {
                       synth->homePath.Set(folder.Get());
                       if (!file.GetLength()) return;
                       const std::string path = file.Get();
                       // Asked once per control: any answer but No turns exact tuning on for later
                       // loads as well, and it is never switched off again.
                       if (bAskForPrioritizingExactTuning && sameNoCase(extensionOf(path), ".tun")) {
                         g->ShowMessageBox(
                             "Do you want to use the Exact Tuning instead of the Functional Tuning as given in the TUN "
                             "file?\n\nNote: Most instruments ignore Functional Tuning. For compatibility reasons it is "
                             "recommended to prioritize Exact Tuning.",
                             "Use Exact Tuning instead of Functional Tuning", kMB_YESNO, [this, g, path](EMsgBoxResult answer) {
                               if (answer != kNO) bPrioritizeExactTuning = true;
                               bAskForPrioritizingExactTuning = false;
                               loadTuningFile(*g, path);
                             });
                       } else {
                         loadTuningFile(*g, path);
                       }
                     });
  } else {
    // Separators and any other item return without a redraw.
    return;
  }
  SetDirty(false);
}
