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
#include <string>

#include "graphics/IControl.h"
#include "graphics/IGraphics.h"
#include "graphics/IPopupMenu.h"

class Synth;
class Velkaris;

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

// A knob picture with the value in a box while hovered (gearing above 1). Dragging, wheel and
// double click are the framework knob's; the pointer stays visible while dragging.
class IQVKnobControl : public iplug::igraphics::IBKnobControl {
 public:
  IQVKnobControl(float x, float y, const iplug::igraphics::IBitmap& picture, int paramIdx, double gearing);
  void Draw(iplug::igraphics::IGraphics& g) override;
  const iplug::igraphics::IRECT& getValueBox() const { return valueBox; }
  // The text the box shows: the parameter's display of its real value, without the unit.
  std::string valueText() const;

 protected:
  iplug::igraphics::IRECT valueBox;  // the bounds inset by 8 left and right, 24 top and bottom
};

// A multi-state switch: a click picks the state under the pointer (the top zone gives 1, the
// bottom 0; a picture of one frame toggles).
class IQVSwitchControl : public iplug::igraphics::IBSwitchControl {
 public:
  IQVSwitchControl(float x, float y, const iplug::igraphics::IBitmap& picture, int paramIdx);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
};

// An Off/On button with an off and an on picture, or one of the unison radio pair. The framework
// control is bound to no parameter; index is the parameter (or the unison tag) it shows and sends.
// Any button presses it; the release sends the new value inside a host gesture of its own.
class IQVButtonKick : public iplug::igraphics::IBButtonControl {
 public:
  IQVButtonKick(float x, float y, int index, const iplug::igraphics::IBitmap& offPicture,
                const iplug::igraphics::IBitmap& onPicture);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  int getIndex() const { return index; }
  // Parameter 3 for the unison pair, else the index.
  int GetShownParamIdx() const override;
  // Whether the on picture shows: the shown parameter at 0.5 or more (below 0.5 for the unison
  // off button).
  bool isLit() const;
  bool isPressed() const { return pressed; }

 protected:
  iplug::igraphics::IBitmap offPicture, onPicture;
  int index;
  bool pressed = false;
};

// Starts and stops MIDI learn (or unlearn). A left click arms or cancels a step; a right click
// while off switches between learn and unlearn and their pictures. A step that completes switches
// it off through the editor's idle timer, never from the thread that completed it.
class IQVSwitchMidiLearn : public iplug::igraphics::IBSwitchControl {
 public:
  IQVSwitchMidiLearn(float x, float y, const iplug::igraphics::IBitmap& picture, int ctrlTag);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  bool getLearnMode() const { return learnMode; }

 protected:
  bool learnMode = true;  // false: the switch starts an unlearn step
};

// The short name of a modulation source; a menu of the long names.
class IQVSourceControl : public iplug::igraphics::IControl {
 public:
  IQVSourceControl(float x, float y, int paramIdx, bool dim);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnInit() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selectedMenu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool getDim() const { return dim; }
  // The source the parameter selects now, 0 .. 20 (any other value, NaN included, is clamped).
  int source() const;
  // The style the current source is drawn in.
  const iplug::igraphics::IText& currentStyle() const;

 protected:
  iplug::igraphics::IPopupMenu menu;
  iplug::igraphics::IText dimText;
  bool dim;
};

// The voice-count picture; a menu "1" .. "64".
class IQVVoicesControl : public iplug::igraphics::IBitmapControl {
 public:
  IQVVoicesControl(float x, float y, const iplug::igraphics::IBitmap& picture, int paramIdx);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnInit() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selectedMenu, int valIdx) override;

 protected:
  iplug::igraphics::IPopupMenu menu;
};

// ======== (c) wave-table display and tuning selector ========

// One cycle of the oscillator's wave with the table's name and the wave number; the table menu.
class IQVWaveTableControl : public iplug::igraphics::IControl {
 public:
  IQVWaveTableControl(float x, float y, int paramIdx);
  void Draw(iplug::igraphics::IGraphics& g) override;
};

// The tuning in force; the tuning menu and "Load Tuning...".
class IQVTuningControl : public iplug::igraphics::IButtonControlBase {
 public:
  IQVTuningControl(const iplug::igraphics::IRECT& bounds, int unused);
  void Draw(iplug::igraphics::IGraphics& g) override;
};
