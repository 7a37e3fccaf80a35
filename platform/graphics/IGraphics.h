#pragma once
// The editor's graphics context: the controls over a background picture in a design space that is
// shown at a UI scale, drawn with Cairo into an image surface at window pixels. Only dirty
// controls are redrawn. Without a platform window (tests) it is the whole editor, offscreen; the
// X11 view derives from it and puts the surface on its window.
//
// Coordinates passed to the mouse entry points are design units. The modal dialogue (menus, text
// entry, message boxes, file dialogs) goes through an IPlatformDialogs that tests may replace.
#include <cairo.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/IControl.h"
#include "graphics/IGraphicsDialogs.h"
#include "graphics/IGraphicsStructs.h"
#include "graphics/IPopupMenu.h"

class WDL_String;


namespace iplug {
namespace igraphics {

class IGEditorDelegate;

class IGraphics {
 public:
  // w x h design units at scale (window pixels = design units * scale).
  IGraphics(IGEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);
  virtual ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  IGEditorDelegate* GetDelegate() const { return &mDelegate; }

  // ---- size and scale ----
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  float GetDrawScale() const { return mDrawScale; }
  float GetScreenScale() const { return 1.f; }
  int FPS() const { return mFPS; }
  // Window size in pixels: design size times the scale, rounded.
  int WindowWidth() const;
  int WindowHeight() const;
  IRECT GetBounds() const { return IRECT(0, 0, static_cast<float>(mWidth), static_cast<float>(mHeight)); }
  void SetScaleConstraints(float lo, float hi);
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }
  void SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi);
  // Design size and scale (the scale kept within the constraints); with needsPlatformResize the
  // window follows. Every control is redrawn.
  void Resize(int w, int h, float scale, bool needsPlatformResize = true);
  // Whether a window shows the editor (offscreen: while a delegate has it open).
  virtual bool WindowIsOpen() const { return mWindowOpen; }
  void SetWindowOpen(bool open) { mWindowOpen = open; }

  // ---- resources ----
  // The folder pictures and fonts are read from (ends with "/").
  void SetResourcePath(const std::string& folder) { mResourcePath = folder; }
  const std::string& GetResourcePath() const { return mResourcePath; }
  // A picture from the resource folder, frames stacked vertically (or side by side). Cached by
  // name per process: a second call costs a lookup. At scales above 1 the "@2x" file is preferred
  // when it exists. A file that cannot be read gives an empty IBitmap (drawn as nothing).
  IBitmap LoadBitmap(const char* name, int nStates = 1, bool framesAreHorizontal = false, int targetScale = 0);
  // Loads a TrueType font file from the resource folder under fontID; false when it failed (text
  // in that font is then drawn in the system's sans-serif face).
  bool LoadFont(const char* fontID, const char* fileNameOrResID);
  // Forgets every cached picture and font (tests that rewrite resources).
  static void ClearResourceCaches();

  // ---- controls ----
  void AttachBackground(const char* fileName);
  IControl* AttachControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
  // Installs the resize handle; it is kept above all other controls.
  void AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode = EUIResizerMode::Scale,
                           bool layoutOnResize = false);
  // The controls in attach order (the background picture is not one of them; the corner handle
  // is, at the place it was attached).
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int i) const { return i >= 0 && i < NControls() ? mControls[i].get() : nullptr; }
  IControl* GetControlWithTag(int tag) const;
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer; }
  EUIResizerMode GetResizerMode() const { return mResizerMode; }
  void ForAllControls(const std::function<void(IControl&)>& f);
  // Removes every control and the background.
  void RemoveAllControls();
  void SetAllControlsDirty();
  // The topmost visible control under the point that takes the mouse, or nullptr.
  IControl* GetMouseControl(float x, float y) const;
  // Gives the value to every other control bound to the same parameter (no sending).
  void UpdatePeers(IControl* caller, int valIdx);
  // Brings every control up to its parameter's current value without sending anything back
  // (host automation, learned controllers); a control that shows a parameter it is not bound to
  // is redrawn when that value changed. The control the mouse holds is left alone.
  void UpdateControlsFromParams();
  // The control a press went to, until the release.
  IControl* GetCapturedControl() const { return mMouseCapture; }

  // ---- input ----
  void EnableMouseOver(bool on) { mEnableMouseOver = on; }
  void EnableTooltips(bool on) { mEnableTooltips = on; if (on) mEnableMouseOver = true; }
  bool TooltipsEnabled() const { return mEnableTooltips; }
  bool MouseOverEnabled() const { return mEnableMouseOver; }
  void EnableMultiTouch(bool on) { mEnableMultiTouch = on; }
  bool PlatformSupportsMultiTouch() const { return false; }
  // Mouse events in design units. A left press on a control bound to a parameter is wrapped in a
  // host gesture (begin at the press, end at the release), unless the control's press opens a
  // menu (IControl::OpensMenuOnPress: the choice is an edit of its own); a right press on such a
  // control goes to the host's context menu and never reaches the control. A menu or text entry
  // that a press opens takes the press's release: the press ends when it answers.
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // The pointer moved with no button down (tracks the control under it).
  void OnMouseOver(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  // Where a right press on a parameter control goes (the window's host menu); unset: the
  // delegate's PromptHostParamContextMenu. x, y in design units.
  std::function<void(int idx, float x, float y)> onHostParamMenu;
  // The resize handle's drag (window pixels of the pointer at the press and now).
  void StartDragResize(float pixelX, float pixelY);
  void EndDragResize();
  bool IsDragResizing() const { return mResizing; }
  // Whether a press on a control bound to parameter idx holds a host gesture open.
  bool IsInGesture(int idx) const { return mCaptureGesture && mMouseCapture && mMouseCapture->GetParamIdx() == idx; }
  // The control under the pointer (mouse-over tracking), or nullptr.
  IControl* GetMouseOverControl() const { return mMouseOver; }
  // The tooltip of the control under the pointer ("" when none or tooltips are off).
  const char* GetTooltipText() const;

  // ---- dialogue ----
  // Replacing the dialogue ends an open one, menu or box (its command does not go on).
  void SetDialogs(IPlatformDialogs* dialogs);
  IPlatformDialogs& GetDialogs() const { return *mDialogs; }
  // Shows the menu and returns; when the user has chosen, calls control.OnPopupMenuSelection(menu
  // holding the chosen item, valIdx), or with nullptr when the menu was dismissed. The control
  // and its menu must live as long as the editor.
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
  // Shows a text entry limited to the control's text-entry length (bytes, never splitting a
  // character; the editing itself: TextEdit.h) and returns; when the user completes it, calls
  // control.OnTextEntryCompletion(text, valIdx).
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "", int valIdx = 0);
  // No dialogue holds the caller (menus and text entries above, boxes and file dialogs here): the
  // completion runs when the answer comes (at once when nobody can be asked), and never when the
  // editor closes first. One is shown at a time, in the order asked; while one is open the editor
  // takes no input but the release of a press made before (a menu's or entry's own press
  // excepted).
  void ShowMessageBox(const char* str, const char* caption, EMsgBoxType type,
                      std::function<void(EMsgBoxResult)> completion = nullptr);
  // fileName: proposed name (save); path: start folder. The completion gets the chosen full path
  // ("" when cancelled) and its folder (the start folder when cancelled).
  void PromptForFile(const WDL_String& fileName, const WDL_String& path, EFileAction action, const char* ext,
                     std::function<void(const WDL_String& file, const WDL_String& folder)> completion);
  // The completion gets the chosen folder, "" when cancelled.
  void PromptForDirectory(const WDL_String& dir, std::function<void(const WDL_String& dir)> completion);
  // Whether a dialogue (menu, text entry, box, file dialog) is open, or waiting for one before it.
  bool IsDialogOpen() const { return mDialogOpen; }
  bool OpenURL(const char* url);
  virtual void SetMouseCursor(ECursor cursor) { mCursor = cursor; }
  ECursor GetMouseCursor() const { return mCursor; }

  // ---- drawing (design units; the scale is applied) ----
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.f);
  void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr);
  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f, const IBlend* blend = nullptr);
  // Draws frame (1-based) of bitmap centred in bounds.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame = 1, const IBlend* blend = nullptr);
  // The width and height of str drawn in text (design units).
  IRECT MeasureText(const IText& text, const char* str) const;

  // ---- texts from data (names from banks, files, catalogues) ----
  // Never lower than this many window pixels, nor than the smallest size the editor sets (in
  // design units, so it grows with the scale: the size of the panel's own small labels), nor
  // narrower than this share of the glyphs' width; a style smaller than that keeps its own size.
  // Below that a text is no longer read next to the labels around it: it is cut instead.
  static constexpr float kLegibleTextPixels = 9.f;
  static constexpr float kMinTextWidthScale = 0.7f;
  void SetSmallestTextSize(float designUnits) { mSmallestTextSize = designUnits > 0.f ? designUnits : 0.f; }
  float GetSmallestTextSize() const { return mSmallestTextSize; }
  struct FittedText {
    IText style;       // the style to draw it in
    std::string text;  // valid UTF-8
    bool whole = true; // false: cut, ending in an ellipsis
  };
  // str made valid UTF-8 and fitted into width design units: at the style's size when it fits;
  // else smaller, down to the legible height; then with narrower glyphs, down to the legible
  // width; then cut between characters and ended with an ellipsis.
  FittedText FitText(const IText& text, const char* str, float width) const;
  // str fitted into the width of bounds, drawn there; what was drawn.
  FittedText DrawFittedText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);

  // ---- frame ----
  // Redraws what is dirty into the surface; the area redrawn (window pixels), empty when nothing.
  IRECT Draw();
  // The whole editor redrawn now.
  void DrawAll();
  cairo_surface_t* GetSurface() const { return mSurface; }
  // The surface as a PNG file; false when it cannot be written.
  bool WritePNG(const char* path) const;
  // One pixel of the surface (window pixels) as IColor.
  IColor GetPixel(int x, int y) const;

 protected:
  // The window must take the new pixel size (the X11 view asks its host).
  virtual void PlatformResize() {}
  // The area (window pixels) just drawn must reach the screen.
  virtual void PlatformPresent(const IRECT& /*pixels*/) {}

 private:
  void makeSurface();
  // Sets the style's face and size on the context and measures s in it.
  void selectFont(const IText& text, const std::string& s, cairo_text_extents_t& te, cairo_font_extents_t& fe) const;
  void applyBlend(const IBlend* blend);
  void setColor(const IColor& c, const IBlend* blend);
  void dragResize(float pixelX, float pixelY);
  // Shows start's dialog now, or after those open and waiting; answered(...) wraps its completion.
  void openDialog(std::function<void()> start);
  template <typename F>
  auto answered(F completion);
  void showNextDialog();
  void endDialogs();
  // A menu or text entry opened inside a press takes its release; the press ends with its answer.
  void holdPress();
  void endHeldPress();

  IGEditorDelegate& mDelegate;
  int mWidth, mHeight, mFPS;
  float mDrawScale;
  float mSmallestTextSize = 0.f;  // design units
  float mMinScale = 0.1f, mMaxScale = 10.f;
  int mMinWidth = 1, mMaxWidth = 100000, mMinHeight = 1, mMaxHeight = 100000;
  bool mWindowOpen = false;
  std::string mResourcePath;
  IBitmap mBackground;
  std::vector<std::unique_ptr<IControl>> mControls;
  ICornerResizerControl* mCornerResizer = nullptr;
  EUIResizerMode mResizerMode = EUIResizerMode::Scale;
  bool mLayoutOnResize = false;
  bool mEnableMouseOver = false, mEnableTooltips = false, mEnableMultiTouch = false;
  IControl* mMouseCapture = nullptr;   // the control a press went to, until the release
  bool mCaptureGesture = false;        // that press began a host gesture
  // The press, for ending it when a menu or text entry it opened answers.
  float mPressX = 0, mPressY = 0;
  IMouseMod mPressMod;
  bool mInPress = false;               // inside the control's OnMouseDown
  bool mDialogHoldsPress = false;      // a menu or text entry took the press's release
  bool mPressEnded = false;            // that dialogue answered inside the control's OnMouseDown
  IControl* mMouseOver = nullptr;
  bool mResizing = false;
  float mResizeStartX = 0, mResizeStartY = 0, mResizeStartScale = 1;
  bool mAllDirty = true;
  ECursor mCursor = ECursor::ARROW;
  NoDialogs mNoDialogs;
  IPlatformDialogs* mDialogs = &mNoDialogs;
  bool mDialogOpen = false;
  std::deque<std::function<void()>> mDialogQueue;
  std::shared_ptr<int> mAlive = std::make_shared<int>(0);  // completions run only while it lives
  cairo_surface_t* mSurface = nullptr;
  cairo_t* mCR = nullptr;
};

}  // namespace igraphics
}  // namespace iplug
