#pragma once
// Editor controls: the base class with the virtual operations the graphics context calls, and
// the framework controls the instrument uses as they are or derives from.
#include <string>

#include "graphics/IGraphicsStructs.h"
#include "graphics/IPopupMenu.h"

namespace iplug {
class IParam;
namespace igraphics {

class IGraphics;
class IGEditorDelegate;

class IControl {
 public:
  // bounds in design units; paramIdx: the parameter this control edits, or a negative tag that
  // binds none.
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter);
  virtual ~IControl();
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // ---- what the graphics context calls (x, y in design units) ----
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // The pointer moved over the control (with no button down): sets the mouse-over flag, redraws.
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  // The pointer left: clears the flag, redraws.
  virtual void OnMouseOut();
  // After the control was attached to a graphics context (delegate and context are set).
  virtual void OnInit() {}
  // The answer of CreatePopupMenu: the menu holding the chosen item, or nullptr when dismissed.
  virtual void OnPopupMenuSelection(IPopupMenu* selectedMenu, int valIdx);
  // The text of a completed CreateTextEntry.
  virtual void OnTextEntryCompletion(const char* str, int valIdx);
  // The editor's scale changed (pictures may need their other resolution).
  virtual void OnRescale() {}
  virtual void Draw(IGraphics& g) = 0;

  // ---- value ----
  double GetValue() const { return mValue; }
  // Stores the normalized value (clamped to 0..1); sends nothing.
  virtual void SetValue(double value, int valIdx = 0);
  // A change from the user: when value differs, stores it, redraws and sends it to the instrument
  // inside a host gesture.
  virtual void SetValueFromUserInput(double value, int valIdx = 0);
  // A change from the instrument: stores it and redraws; sends nothing back.
  virtual void SetValueFromDelegate(double value, int valIdx = 0);
  // The bound parameter's default, as a user edit.
  void SetValueToDefault(int valIdx = 0);
  // Marks the control for redraw. With triggerAction, a control bound to a parameter (index 0 or
  // more) also sends its value (clamped to 0..1) to the instrument and its peers take the value.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  void ClearDirty() { mDirty = false; }
  bool IsDirty() const { return mDirty; }

  // ---- binding ----
  int GetParamIdx(int valIdx = 0) const { (void)valIdx; return mParamIdx; }
  void SetParamIdx(int idx) { mParamIdx = idx; }
  // The parameter whose value this control shows: its bound one unless a subclass shows another.
  // The editor's idle timer redraws the control when that parameter changes elsewhere.
  virtual int GetShownParamIdx() const { return mParamIdx; }
  // The shown parameter's value when the control was last brought up to date (see
  // IGraphics::UpdateControlsFromParams).
  double mLastShownValue = -1.0;
  // The bound parameter, or nullptr (negative index, no delegate).
  const IParam* GetParam(int valIdx = 0) const;
  IGEditorDelegate* GetDelegate() const { return mDelegate; }
  IGraphics* GetUI() const { return mGraphics; }
  void SetDelegate(IGEditorDelegate& d) { mDelegate = &d; }
  void SetGraphics(IGraphics* g) { mGraphics = g; }
  int GetTag() const { return mTag; }
  void SetTag(int tag) { mTag = tag; }
  const std::string& GetGroup() const { return mGroup; }
  void SetGroup(const char* g) { mGroup = g ? g : ""; }

  // ---- geometry and state ----
  const IRECT& GetRECT() const { return mRECT; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetRECT(const IRECT& r) { mRECT = r; SetDirty(false); }
  void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
  void SetTargetAndDrawRECTs(const IRECT& r) { mRECT = mTargetRECT = r; SetDirty(false); }
  virtual void Hide(bool hide);
  bool IsHidden() const { return mHide; }
  void SetDisabled(bool d) { mDisabled = d; SetDirty(false); }
  bool IsDisabled() const { return mDisabled; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }
  void SetMouseDblAsSingleClick(bool b) { mDblAsSingleClick = b; }
  void SetTooltip(const char* t) { mTooltip = t ? t : ""; }
  const char* GetTooltip() const { return mTooltip.c_str(); }
  const IText& GetText() const { return mText; }
  void SetText(const IText& t) { mText = t; }
  int GetTextEntryLength() const { return mTextEntryLength; }
  void SetTextEntryLength(int n) { mTextEntryLength = n; }
  // Whether a point (design units) hits the control: its target rectangle.
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }
  // Whether a right click goes to the control itself rather than to the host's parameter menu.
  virtual bool OwnsRightClick() const { return false; }
  // Whether a press opens a menu: the press then holds no host gesture (the choice is one).
  virtual bool OpensMenuOnPress() const { return false; }

 protected:
  IRECT mRECT;
  IRECT mTargetRECT;
  int mParamIdx = kNoParameter;
  double mValue = 0.0;
  IText mText;
  int mTextEntryLength = 255;
  int mTag = kNoTag;
  std::string mGroup;
  std::string mTooltip;
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
  bool mMouseIsOver = false;
  bool mDblAsSingleClick = false;
  IGEditorDelegate* mDelegate = nullptr;
  IGraphics* mGraphics = nullptr;
};

// A picture with a frame count, and the frame a value shows.
class IBitmapBase {
 public:
  explicit IBitmapBase(const IBitmap& bitmap, const IBlend& blend = IBlend()) : mBitmap(bitmap), mBlend(blend) {}
  virtual ~IBitmapBase() = default;
  // 1 + round(value * (frames - 1)), kept within 1..frames.
  int FrameForValue(double value) const;
  // Draws the frame for value centred in bounds.
  void DrawBitmapFrame(IGraphics& g, const IRECT& bounds, double value) const;
  const IBitmap& GetBitmap() const { return mBitmap; }
  void SetBitmap(const IBitmap& b) { mBitmap = b; }
  // The same picture loaded again for g's current scale (its 2x file above scale 1).
  static IBitmap ForScale(IGraphics* g, const IBitmap& b);

 protected:
  IBitmap mBitmap;
  IBlend mBlend;
};

// The rectangle of one frame of bitmap with its top left corner at x, y.
IRECT FrameRECT(float x, float y, const IBitmap& bitmap);

// A clickable control: value 1 while pressed, 0 when released.
class IButtonControlBase : public IControl {
 public:
  explicit IButtonControlBase(const IRECT& bounds) : IControl(bounds, kNoParameter) {}
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
};

// A fixed text.
class ITextControl : public IControl {
 public:
  ITextControl(const IRECT& bounds, const char* str, const IText& text = IText(),
               const IColor& bgColor = COLOR_TRANSPARENT, bool setBoundsBasedOnStr = false);
  void Draw(IGraphics& g) override;
  void SetStr(const char* s);
  const char* GetStr() const { return mStr.c_str(); }

 protected:
  std::string mStr;
  IColor mBGColor;
};

// A picture; the frame follows the value.
class IBitmapControl : public IControl, public IBitmapBase {
 public:
  IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter, const IBlend& blend = IBlend());
  void Draw(IGraphics& g) override;
  void OnRescale() override;
};

// A switch of N frames: each click steps to the next state, wrapping after the last.
class IBSwitchControl : public IBitmapControl {
 public:
  IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;

 protected:
  bool mMouseDown = false;
};

// A two-frame push button: frame 2 while pressed.
class IBButtonControl : public IButtonControlBase, public IBitmapBase {
 public:
  IBButtonControl(float x, float y, const IBitmap& bitmap);
  void Draw(IGraphics& g) override;
  void OnRescale() override;
};

enum class EDirection { Vertical, Horizontal };

// A knob drawn from a picture of N frames. A vertical drag over the control's height changes the
// value by 1 / gearing (ten times finer with Shift or Control); the wheel steps by 0.01 (0.001
// fine); a double click sets the parameter's default.
class IBKnobControl : public IControl, public IBitmapBase {
 public:
  IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection dir = EDirection::Vertical,
                double gearing = 4.0);
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnRescale() override;
  double GetGearing() const { return mGearing; }
  void SetGearing(double g) { mGearing = g; }
  // Whether the pointer is hidden while dragging.
  bool GetHideCursorOnDrag() const { return mHideCursorOnDrag; }
  void SetHideCursorOnDrag(bool hide) { mHideCursorOnDrag = hide; }

 protected:
  EDirection mDirection;
  double mGearing;
  bool mHideCursorOnDrag = true;
  bool mDragging = false;
};

// The resize handle in the bottom right corner of the graphics bounds: a square of size, shrunk by
// 1 on every side. A drag changes the editor's scale (or size) within its constraints.
class ICornerResizerControl : public IControl {
 public:
  ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color = COLOR_TRANSLUCENT_HANDLE(),
                        const IColor& mouseOverColor = COLOR_BLACK, const IColor& dragColor = COLOR_BLACK);
  ~ICornerResizerControl() override;
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  // The graphics bounds changed: the handle moves to the new corner.
  void OnRescale() override;
  bool IsDragging() const { return mDragging; }

 protected:
  static IColor COLOR_TRANSLUCENT_HANDLE() { return IColor(128, 128, 128, 128); }
  float mSize;
  IColor mColor, mMouseOverColor, mDragColor;
  bool mDragging = false;
};

}  // namespace igraphics
}  // namespace iplug
