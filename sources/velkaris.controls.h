#pragma once
// The instrument's own editor controls (prefix IQV), each derived from a framework control of
// platform/graphics.
//
// How a control reaches the plug-in: the graphics context gives every attached control its
// delegate, the plug-in object; velkarisOf(*this) / synthOf(*this) return it as Velkaris* / Synth*
// (nullptr before the control is attached, so take it in OnInit or in the handlers, never in the
// constructor). Parameter values: GetParam() (the bound IParam), or synthOf(*this)->GetParam(i).
// An edit goes to the instrument with SetDirty(true) or SetValueFromUserInput(v); the host gesture
// around a left click on a parameter control is the graphics context's. The graphics context
// itself: GetUI() (CreatePopupMenu, CreateTextEntry, ShowMessageBox, PromptForFile, LoadBitmap,
// SetMouseCursor, SetAllControlsDirty, drawing). Shared helpers (UTF-8 cleaning of drawn text is
// done by DrawText itself) belong in platform/graphics, not here.
//
// How tests build an editor: tests/support/editor.h. EditorFixture makes a Velkaris and opens an
// offscreen editor with the layout attached (editor.g is the IGraphics, editor.control(row) the
// control of layout row 1..160); editor.dialogs scripts the modal answers (menu choices by path
// of item indices, typed texts, message-box answers, chosen files) and records every question;
// editor.click/drag/wheel/hover simulate the mouse in design units; editor.idle() runs OnIdle;
// editor.draw() renders and editor.pixel(x, y) reads the picture at design coordinates.
#include "graphics/IControl.h"
#include "graphics/IGraphics.h"
#include "graphics/IPopupMenu.h"
#include "publish.h"

#include <string>
#include <vector>

class MipMap;
class Synth;
class TableDefs;
class Velkaris;
namespace iplug { class IParam; }

// The plug-in behind an attached control, or nullptr.
Synth* synthOf(const iplug::igraphics::IControl& c);
Velkaris* velkarisOf(const iplug::igraphics::IControl& c);

// ======== (a) program display, utility buttons, commands and option menus ========

// The program number and name; menu of the 64 programs; rename in place.
class IQVPresetMenu : public iplug::igraphics::IButtonControlBase {
 public:
  IQVPresetMenu(const iplug::igraphics::IRECT& numberRect, const iplug::igraphics::IRECT& nameRect);
  void Draw(iplug::igraphics::IGraphics& g) override;

 protected:
  iplug::igraphics::IRECT numberRect, nameRect;
};

// A two-frame push button whose action the identifier chooses (program and wave-table steps,
// copy, paste, init).
class IQVUtilityKick : public iplug::igraphics::IButtonControlBase, public iplug::igraphics::IBitmapBase {
 public:
  IQVUtilityKick(float x, float y, int identifier, const iplug::igraphics::IBitmap& picture);
  void Draw(iplug::igraphics::IGraphics& g) override;
  int getIdentifier() const { return identifier; }

 protected:
  int identifier;
};

// The invisible hot spot that opens the options menu.
class IQVOptionMenu : public iplug::igraphics::IControl {
 public:
  IQVOptionMenu(const iplug::igraphics::IRECT& bounds, int ctrlTag);
  void Draw(iplug::igraphics::IGraphics& g) override;
};

// Under all other controls: the window-size menu on a right click.
class IQVSizeContextControl : public iplug::igraphics::IControl {
 public:
  IQVSizeContextControl(const iplug::igraphics::IRECT& bounds, int ctrlTag);
  void Draw(iplug::igraphics::IGraphics& g) override;
};

// ======== (b) parameter controls ========

// A knob picture with the value in a box while hovered (gearing above 1).
class IQVKnobControl : public iplug::igraphics::IBKnobControl {
 public:
  IQVKnobControl(float x, float y, const iplug::igraphics::IBitmap& picture, int paramIdx, double gearing);
};

// A multi-state switch: a click picks the state under the pointer.
class IQVSwitchControl : public iplug::igraphics::IBSwitchControl {
 public:
  IQVSwitchControl(float x, float y, const iplug::igraphics::IBitmap& picture, int paramIdx);
};

// An Off/On button with an off and an on picture, or one of the unison radio pair. The framework
// control is bound to no parameter; index is the parameter (or the unison tag) it shows and sends.
class IQVButtonKick : public iplug::igraphics::IBButtonControl {
 public:
  IQVButtonKick(float x, float y, int index, const iplug::igraphics::IBitmap& offPicture,
                const iplug::igraphics::IBitmap& onPicture);
  int getIndex() const { return index; }
  // Parameter 3 for the unison pair, else the index.
  int GetShownParamIdx() const override;

 protected:
  iplug::igraphics::IBitmap offPicture, onPicture;
  int index;
};

// Starts and stops MIDI learn (or unlearn).
class IQVSwitchMidiLearn : public iplug::igraphics::IBSwitchControl {
 public:
  IQVSwitchMidiLearn(float x, float y, const iplug::igraphics::IBitmap& picture, int ctrlTag);
};

// The short name of a modulation source; a menu of the long names.
class IQVSourceControl : public iplug::igraphics::IControl {
 public:
  IQVSourceControl(float x, float y, int paramIdx, bool dim);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool getDim() const { return dim; }

 protected:
  bool dim;
};

// The voice-count picture; a menu "1" .. "64".
class IQVVoicesControl : public iplug::igraphics::IBitmapControl {
 public:
  IQVVoicesControl(float x, float y, const iplug::igraphics::IBitmap& picture, int paramIdx);
};

// ======== (c) wave-table display and tuning selector ========

// One cycle of the oscillator's wave as the oscillator reads it, with the table's name and the
// wave number; a click opens the table menu (with "Load Wave Table 1/2/3..."), a right click or
// a click with Shift or Control the menu that copies this oscillator's settings to another.
class IQVWaveTableControl : public iplug::igraphics::IControl {
 public:
  static constexpr int kNumPoints = 194;

  IQVWaveTableControl(float x, float y, int paramIdx);
  ~IQVWaveTableControl() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnInit() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selectedMenu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // The right click opens the copy menu here, not the host's parameter menu.
  bool OwnsRightClick() const override { return true; }

  // Whether the chosen file may be loaded; tells the user what the file is (or why not).
  bool checkSelectedFile(const char* path);

  // The curve Draw would draw now: kNumPoints sample values (-1 .. 1), the shown wave number
  // (1 .. 64) and the colour. Reads the table inside this control's read epoch.
  struct Curve {
    float s[kNumPoints];
    int waveNumber;
    iplug::igraphics::IColor color;
  };
  Curve computeCurve();

 protected:
  Velkaris* owner = nullptr;
  MipMap* mipMap = nullptr;
  TableDefs* tableDefs = nullptr;
  const iplug::IParam* shapeParam = nullptr;
  const iplug::IParam* startPhaseParam = nullptr;
  const iplug::IParam* modeParam = nullptr;
  const iplug::IParam* onParam = nullptr;
  int paramIdx;
  iplug::igraphics::IRECT nameRect, numberRect;
  iplug::igraphics::IText numberText;
  iplug::igraphics::IColor waveColor;
  iplug::igraphics::IPopupMenu menu;
  // The submenus of the menu last built: by category id, and the user category's.
  std::vector<iplug::igraphics::IPopupMenu*> categoryMenus;
  std::vector<int> categoryTableCounts;  // table items in each submenu, by category sort position
  iplug::igraphics::IPopupMenu* userMenu = nullptr;
  // Drawing reads tables that other threads rebuild: each pass is one read section.
  publish::ReadEpoch epoch;

 private:
  void loadUserWaveTable(int slot);
};

// The name of the tuning in force; the menu of tunings and "Load Tuning...". While an MTS-ESP
// master is connected it shows the master's scale name and the menu holds one inert line.
class IQVTuningControl : public iplug::igraphics::IButtonControlBase {
 public:
  IQVTuningControl(const iplug::igraphics::IRECT& bounds, int unused);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnInit() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selectedMenu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  // Shared by every instance in the process, on the main thread: the exact-tuning question is
  // asked once, at the first .tun file, and its answer kept.
  static inline bool bAskForPrioritizingExactTuning = true;
  static inline bool bPrioritizeExactTuning = false;

  // The name shown (and in the tooltip): bounded and cleaned, as it may come from a file or from
  // the MTS-ESP master.
  std::string shownName() const;

 protected:
  Synth* synth = nullptr;
  iplug::igraphics::IPopupMenu menu;
};
