/*
 * Implements the base editor control and the framework controls built on it. A control keeps a
 * normalized value in 0..1. A user edit goes through SetValueFromUserInput: SetValue stores the
 * value, then SetDirty(true) sends it to the delegate and lets the graphics context copy it to
 * peer controls, all inside a host gesture. A change from the instrument goes through
 * SetValueFromDelegate, which only stores and redraws. Picture controls choose one frame of a
 * strip with FrameForValue and reload their picture for the editor's scale in OnRescale.
 */
#include "graphics/IControl.h"

#include <algorithm>
#include <cmath>

#include "graphics/IGraphics.h"
#include "graphics/IGraphicsEditorDelegate.h"
#include "iplug/IPlugParameter.h"
#include "numeric.h"

namespace iplug {
namespace igraphics {

namespace {
// NaN and infinities become 0 instead of spreading; finite values are clamped, so 1.7 gives 1 and
// -0.2 gives 0.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

// ---- IControl ----

IControl::IControl(const IRECT& bounds, int paramIdx) : mRECT(bounds), mTargetRECT(bounds), mParamIdx(paramIdx) {}

IControl::~IControl() = default;

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
// By default a double click acts as one more press.
void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }
void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
  if (!mMouseIsOver) {
    mMouseIsOver = true;
    // SetDirty(false) only flags a redraw; nothing is sent to the instrument.
    SetDirty(false);
  }
}

void IControl::OnMouseOut() {
  if (mMouseIsOver) {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

void IControl::OnPopupMenuSelection(IPopupMenu*, int) {}
void IControl::OnTextEntryCompletion(const char*, int) {}

void IControl::SetValue(double value, int) { mValue = clamp01(value); }

void IControl::SetValueFromUserInput(double value, int valIdx) {
  // The comparison uses the clamped value, so asking for 1.3 when the value is already 1 returns
  // without a gesture or a send.
  if (mValue == clamp01(value)) return;
  // A gesture is opened here only for a bound control with a delegate, and only when the graphics
  // context reports no gesture already open for this parameter (for example one begun by a mouse
  // press).
  const bool gesture = mParamIdx >= 0 && mDelegate && !(mGraphics && mGraphics->IsInGesture(mParamIdx));
  if (gesture) mDelegate->BeginInformHostOfParamChangeFromUI(mParamIdx);
  SetValue(value, valIdx);
  // SetDirty(true) sends the value and updates the peers, so it has to sit between the begin and
  // end calls.
  SetDirty(true, valIdx);
  if (gesture) mDelegate->EndInformHostOfParamChangeFromUI(mParamIdx);
}

void IControl::SetValueFromDelegate(double value, int valIdx) {
  // Same early return as the user path; SetDirty(false) keeps an instrument change from being sent
  // back to it.
  if (mValue == clamp01(value)) return;
  SetValue(value, valIdx);
  SetDirty(false);
}

void IControl::SetValueToDefault(int valIdx) {
  // Without a bound parameter this does nothing.
  if (const IParam* p = GetParam()) SetValueFromUserInput(p->GetDefault(true), valIdx);
}

void IControl::SetDirty(bool triggerAction, int valIdx) {
  mDirty = true;
  if (!triggerAction || mParamIdx < 0 || !mDelegate) return;
  // SetValue is virtual, so an override may store any value; the value is clamped again before it
  // is sent.
  mValue = clamp01(mValue);
  mDelegate->SendParameterValueFromUI(mParamIdx, mValue);
  // Peers are the other controls bound to the same index; they take the value through
  // SetValueFromDelegate, so nothing is sent twice.
  if (mGraphics) mGraphics->UpdatePeers(this, valIdx);
}

const IParam* IControl::GetParam(int) const {
  return mDelegate && mParamIdx >= 0 ? mDelegate->GetParam(mParamIdx) : nullptr;
}

void IControl::Hide(bool hide) {
  if (mHide == hide) return;
  mHide = hide;
  // Hiding a control while the pointer is over it clears the flag, so it is not highlighted when
  // it is shown again.
  if (hide && mMouseIsOver) mMouseIsOver = false;
  SetDirty(false);
}

// ---- pictures ----

IRECT FrameRECT(float x, float y, const IBitmap& bitmap) { return IRECT::MakeXYWH(x, y, bitmap.FW(), bitmap.FH()); }

int IBitmapBase::FrameForValue(double value) const {
  const int n = mBitmap.N();
  // The frame of the nearest step, as the parameter plays it.
  const int f = 1 + num::nearestInt(clamp01(value) * (n - 1));
  return std::clamp(f, 1, n);
}

void IBitmapBase::DrawBitmapFrame(IGraphics& g, const IRECT& bounds, double value) const {
  g.DrawBitmap(mBitmap, bounds, FrameForValue(value), &mBlend);
}

// ---- framework controls ----

void IButtonControlBase::OnMouseDown(float, float, const IMouseMod&) {
  // The base button binds kNoParameter, so SetDirty(true) only redraws unless SetParamIdx bound a
  // parameter.
  SetValue(1.0);
  SetDirty(true);
}

void IButtonControlBase::OnMouseUp(float, float, const IMouseMod&) {
  SetValue(0.0);
  SetDirty(true);
}

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& bgColor, bool)
    : IControl(bounds), mStr(str ? str : ""), mBGColor(bgColor) {
  mText = text;
  // GetMouseControl skips controls that ignore the mouse, so clicks pass to the controls below the
  // text.
  mIgnoreMouse = true;
}

void ITextControl::Draw(IGraphics& g) {
  if (mBGColor.A > 0) g.FillRect(mBGColor, mRECT);
  if (!mStr.empty()) g.DrawText(mText, mStr.c_str(), mRECT);
}

void ITextControl::SetStr(const char* s) {
  mStr = s ? s : "";
  SetDirty(false);
}

IBitmap IBitmapBase::ForScale(IGraphics* g, const IBitmap& b) {
  // The picture cannot be reloaded without a context or a resource name, so it is returned
  // unchanged.
  if (!g || !b.IsValid() || b.GetResourceName().empty()) return b;
  // LoadBitmap picks the @2x file when the draw scale is above 1.
  return g->LoadBitmap(b.GetResourceName().c_str(), b.N(), b.GetFramesAreHorizontal());
}

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx, const IBlend& blend)
    : IControl(FrameRECT(x, y, bitmap), paramIdx), IBitmapBase(bitmap, blend) {}

void IBitmapControl::Draw(IGraphics& g) { DrawBitmapFrame(g, mRECT, mValue); }

void IBitmapControl::OnRescale() {
  mBitmap = ForScale(mGraphics, mBitmap);
}

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBitmapControl(x, y, bitmap, paramIdx) {}

void IBSwitchControl::OnMouseDown(float, float, const IMouseMod&) {
  const int n = mBitmap.N();
  if (n <= 2) {
    // Two frames (or fewer) toggle around 0.5.
    SetValue(mValue >= 0.5 ? 0.0 : 1.0);
  } else {
    // With 4 frames the step is 1/3: 0 → 0.333 → 0.667 → 1.0, and the next 1.333 wraps to 0. The
    // 1.001 margin keeps rounding from skipping the last state.
    double v = mValue + 1.0 / (n - 1);
    if (v > 1.001) v = 0.0;
    SetValue(v);
  }
  mMouseDown = true;
  SetDirty(true);
}

void IBSwitchControl::OnMouseUp(float, float, const IMouseMod&) {
  mMouseDown = false;
  SetDirty(false);
}

IBButtonControl::IBButtonControl(float x, float y, const IBitmap& bitmap)
    : IButtonControlBase(FrameRECT(x, y, bitmap)), IBitmapBase(bitmap) {}

void IBButtonControl::Draw(IGraphics& g) { DrawBitmapFrame(g, mRECT, mValue); }

void IBButtonControl::OnRescale() {
  mBitmap = ForScale(mGraphics, mBitmap);
}

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection dir, double gearing)
    : IControl(FrameRECT(x, y, bitmap), paramIdx), IBitmapBase(bitmap), mDirection(dir), mGearing(gearing) {}

void IBKnobControl::Draw(IGraphics& g) { DrawBitmapFrame(g, mRECT, mValue); }

void IBKnobControl::OnMouseDown(float, float, const IMouseMod&) {
  // A press only starts the drag; the value changes in OnMouseDrag.
  mDragging = true;
  if (mHideCursorOnDrag && mGraphics) mGraphics->SetMouseCursor(ECursor::INO);
}

void IBKnobControl::OnMouseUp(float, float, const IMouseMod&) {
  mDragging = false;
  if (mHideCursorOnDrag && mGraphics) mGraphics->SetMouseCursor(ECursor::ARROW);
  SetDirty(false);
}

void IBKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
  // The gearing divides the change, so multiplying it by ten makes the drag ten times finer.
  const double gearing = (mod.S || mod.C) ? mGearing * 10.0 : mGearing;
  const double span = mDirection == EDirection::Vertical ? mRECT.H() : mRECT.W();
  // A zero-sized control or a non-positive gearing would divide by zero or reverse the drag, so
  // the drag is ignored.
  if (span <= 0 || gearing <= 0) return;
  // Screen y grows downward, so an upward drag raises the value. Example: height 48, gearing 4, dY
  // -12 gives +12 / 48 / 4 = 0.0625.
  const double d = mDirection == EDirection::Vertical ? -dY : dX;
  SetValue(mValue + d / span / gearing);
  SetDirty(true);
}

void IBKnobControl::OnMouseDblClick(float, float, const IMouseMod&) { SetValueToDefault(); }

void IBKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
  double step = (mod.S || mod.C) ? 0.001 : 0.01;
  // A stepped parameter moves at least one step a notch: a smaller move lands on the step it left.
  if (const IParam* p = GetParam(); p && p->GetStepCount() > 0)
    step = std::max(step, 1.0 / p->GetStepCount());
  // d counts notches and may be fractional or negative; SetValue clamps the sum.
  SetValue(mValue + step * d);
  SetDirty(true);
}

void IBKnobControl::OnRescale() {
  mBitmap = ForScale(mGraphics, mBitmap);
}

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    : IControl(graphicsBounds.GetFromBRHC(size, size).GetPadded(-1)),
      mSize(size), mColor(color), mMouseOverColor(mouseOverColor), mDragColor(dragColor) {}

ICornerResizerControl::~ICornerResizerControl() = default;

void ICornerResizerControl::Draw(IGraphics& g) {
  // The drag colour takes precedence over the hover colour.
  const IColor& c = mDragging ? mDragColor : mMouseIsOver ? mMouseOverColor : mColor;
  // Triangle from bottom left to top right to bottom right, filling the lower right half of the
  // handle.
  g.FillTriangle(c, mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod&) {
  if (!mGraphics) return;
  mDragging = true;
  // Design units are converted to window pixels because dragResize compares pixel positions.
  const float s = mGraphics->GetDrawScale();
  mGraphics->StartDragResize(x * s, y * s);
  SetDirty(false);
}

void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&) {
  mDragging = false;
  if (mGraphics) mGraphics->EndDragResize();
  SetDirty(false);
}

// Left empty so that a double click does not act as a press and start a second resize.
void ICornerResizerControl::OnMouseDblClick(float, float, const IMouseMod&) {}

void ICornerResizerControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (mGraphics) mGraphics->SetMouseCursor(ECursor::SIZENWSE);
  IControl::OnMouseOver(x, y, mod);
}

void ICornerResizerControl::OnMouseOut() {
  if (mGraphics) mGraphics->SetMouseCursor(ECursor::ARROW);
  IControl::OnMouseOut();
}

void ICornerResizerControl::OnRescale() {}

}  // namespace igraphics
}  // namespace iplug
