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
#include "publish.h"

#include <functional>
#include <string>
#include <vector>

#include "synth.h"
#include "wdl/wdlstring.h"

class MipMap;
class Synth;
class TableDefs;
class Velkaris;
namespace iplug { class IParam; }

// The plug-in behind an attached control, or nullptr.
Synth* synthOf(const iplug::igraphics::IControl& c);
Velkaris* velkarisOf(const iplug::igraphics::IControl& c);

// ======== (a) program display, utility buttons, commands and option menus ========
// (implemented in velkaris.controls.program.cpp)

// The editor's commands, numbered by their place in the options menu; 22..25 are the items of
// its two command submenus. The unnamed places are separators; 14, 18 and 21 open submenus.
namespace File {
enum Command : int {
  kCopyProgram = 0,
  kPasteProgram = 1,
  kInitProgram = 2,
  kLoadProgram = 4,
  kSaveProgram = 5,
  kLoadBank = 6,
  kSaveBank = 7,
  kSelectStartupBank = 9,
  kLoadStartupBank = 10,
  kUnselectStartupBank = 11,
  kDefaultProgramPath = 13,
  kGlobalMidiSettings = 14,
  kReloadConfiguration = 15,
  kSaveConfiguration = 16,
  kWindowSizeMenu = 18,
  kSaveWindowSize = 19,
  kGoOnline = 21,
  kMidiThru = 22,
  kIgnoreProgramChange = 23,
  kCheckForUpdate = 24,
  kOpenWebSite = 25,
};

// Forgets the folders the dialogs remember for the process (tests run many editors in one
// process; the instrument itself never calls this).
void forgetRememberedFolders();
}  // namespace File

namespace GUI {
// The labels of the six sizes in the options menu's "Window Size" submenu ...
extern const char* const labelGUISize[kNumGUISizes];
// ... and the items of the window-size context menu.
extern const char* const labelGUISizeContext[kNumGUISizes];
}  // namespace GUI

// Carries out a command with its questions, file dialogs and result boxes. delegate: the
// instrument; control gives the graphics context for the dialogs. Main thread only.
void runCommand(iplug::igraphics::IGEditorDelegate* delegate, iplug::igraphics::IControl* control,
                File::Command command);
// The box for a result code of the file and configuration operations: 8 "Cannot load file!",
// 9 "Cannot save file!" (both titled "Error"), 11 the missing INI file; 0 and others show none.
void showResultMessage(iplug::igraphics::IGraphics& g, int result);
// Replaces each of " * / : < > ? \ | in text by '_'.
void replaceIllegalFileChar(char* text);
// The file name a save dialog proposes for a program name: the illegal characters and control
// characters replaced, at most 63 bytes (never a split character), no leading '-', and
// "Velkaris" where that leaves nothing usable ("", "." or "..").
std::string proposedFileName(const char* programName);
// folder := path up to its last '/' or '\' ("/" for a file in the root; "" with none).
void makeNewFilePath(WDL_String& folder, WDL_String& path);

// The program number and name; menu of the 64 programs; rename in place.
class IQVPresetMenu : public iplug::igraphics::IButtonControlBase {
 public:
  IQVPresetMenu(const iplug::igraphics::IRECT& numberRect, const iplug::igraphics::IRECT& nameRect);
  // How much of a name is shown, in characters: in the display, and in a menu item after its
  // "%02u: " (32 characters in all).
  static constexpr size_t kShownNameCharacters = 32;
  static constexpr size_t kMenuNameCharacters = 28;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selected, int valIdx) override;
  void OnTextEntryCompletion(const char* str, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // The texts drawn by the last Draw.
  const std::string& getNumberText() const { return numberText; }
  const std::string& getNameText() const { return nameText; }

 protected:
  void doPopupMenu();
  iplug::igraphics::IPopupMenu menu;
  std::string numberText, nameText;
  iplug::igraphics::IRECT numberRect, nameRect;
};

// A two-frame push button whose action the identifier chooses (program and wave-table steps,
// copy, paste, init).
class IQVUtilityKick : public iplug::igraphics::IButtonControlBase, public iplug::igraphics::IBitmapBase {
 public:
  IQVUtilityKick(float x, float y, int identifier, const iplug::igraphics::IBitmap& picture);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnInit() override;
  void OnRescale() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  int getIdentifier() const { return identifier; }

 protected:
  int identifier;
  Synth* synth = nullptr;
};

// The invisible hot spot that opens the options menu.
class IQVOptionMenu : public iplug::igraphics::IControl {
 public:
  IQVOptionMenu(const iplug::igraphics::IRECT& bounds, int ctrlTag);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selected, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

 protected:
  iplug::igraphics::IPopupMenu menu;
};

// Under all other controls: the window-size menu on a right click.
class IQVSizeContextControl : public iplug::igraphics::IControl {
 public:
  IQVSizeContextControl(const iplug::igraphics::IRECT& bounds, int ctrlTag);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnInit() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selected, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

 protected:
  iplug::igraphics::IPopupMenu menu;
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
  void OnRescale() override;
  int getIndex() const { return index; }
  // Parameter 3 for the unison pair, else the index.
  int GetShownParamIdx() const override;
  // Whether the on picture shows: the shown parameter at 0.5 or more (below 0.5 for the unison
  // off button).
  bool isLit() const;
  bool isPressed() const { return pressed; }
  // The picture Draw shows now.
  const iplug::igraphics::IBitmap& shownPicture() const { return isLit() ? onPicture : offPicture; }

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
  bool OpensMenuOnPress() const override { return true; }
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
  bool OpensMenuOnPress() const override { return true; }

 protected:
  iplug::igraphics::IPopupMenu menu;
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
  bool OpensMenuOnPress() const override { return true; }

  // Whether the chosen file may be loaded; tells the user what the file is (or why not). then
  // gets the same answer once the user has read the box (at once when there is none).
  bool checkSelectedFile(const char* path, std::function<void(bool ok)> then = nullptr);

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
  // The last step of "Load Tuning...": load the file and use it, or say it cannot be loaded.
  void loadTuningFile(iplug::igraphics::IGraphics& g, const std::string& path);
  Synth* synth = nullptr;
  iplug::igraphics::IPopupMenu menu;
};
