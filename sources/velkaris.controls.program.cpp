// Section (a) of the editor's own controls: the program display, the utility buttons, the
// commands behind the menus and the two invisible menu controls.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "graphics/utf8.h"
#include "velkaris.controls.h"
#include "velkaris.h"
#include "velkaris.layout.h"

using namespace iplug;
using namespace iplug::igraphics;

namespace GUI {
// Indexed by GUI::GUISize: the Window Size submenu adds these in this order and its chosen index
// is cast straight back to a GUISize, so the order must follow the enum.
const char* const labelGUISize[kNumGUISizes] = {"50%", "75%", "100%", "200%", "400%", "800%"};
// Same order as labelGUISize; the size context menu casts its chosen index i to a GUISize in the
// same way, for i below kNumGUISizes.
const char* const labelGUISizeContext[kNumGUISizes] = {
    "Set Windows Size to 50%",  "Set Windows Size to 75%",  "Set Windows Size to 100%",
    "Set Windows Size to 200%", "Set Windows Size to 400%", "Set Windows Size to 800%"};
}  // namespace GUI

namespace {

// ---- the folders the dialogs remember ----

// Shared by every instance in the process and touched only on the main thread (the editor's
// mouse handling), like the dialogs themselves: no lock.
struct RememberedFolders {
  // Stays false until the first runCommand fills both folders from the synth's program and home
  // paths; a reset through forgetRememberedFolders makes the next command fill them again.
  bool set = false;
  std::string programs;  // program and bank dialogs, the program-folder chooser
  std::string startup;   // the startup-bank dialog
};

// A function-local static: one copy for the whole process, made on first use.
RememberedFolders& rememberedFolders() {
  static RememberedFolders f;
  return f;
}

// Only the folder part of a path is kept, through makeNewFilePath: "/a/b/x.fxp" gives "/a/b",
// "x.fxp" gives "".
std::string folderOf(const std::string& path) {
  WDL_String folder, p(path.c_str());
  makeNewFilePath(folder, p);
  return folder.Get();
}

// Compares the tail without regard to case, so "Bass.FXP" ends with ".fxp"; a string shorter than
// the extension is false and is never read before its start.
bool endsWithNoCase(const std::string& s, const char* ext) {
  const size_t n = std::strlen(ext);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ext) == 0;
}

// "%s" texts: at most 1023 characters, as valid text for the box.
std::string formatted(const char* format, const char* path) {
  // SetFormatted is capped at 1023 characters, and a null path formats as an empty string.
  WDL_String s;
  s.SetFormatted(1023, format, path ? path : "");
  return SanitizeUTF8(s.Get());
}

// The dialogs answer later (the host runs on meanwhile): each step of a command goes on in the
// completion of the question before it.
using Then = std::function<void()>;

void askYesNo(IGraphics& g, const std::string& text, const char* title, Then onYes) {
  // The callback is moved into the completion, and only kYES runs it; No or a closed box does
  // nothing.
  g.ShowMessageBox(text.c_str(), title, kMB_YESNO, [onYes = std::move(onYes)](EMsgBoxResult r) {
    if (r == kYES) onYes();
  });
}

// The chosen file of an open or save dialog; nothing happens when it is cancelled.
void chooseFile(IGraphics& g, const std::string& folder, const char* proposed, EFileAction action, const char* ext,
                std::function<void(const std::string&)> then) {
  g.PromptForFile(WDL_String(proposed), WDL_String(folder.c_str()), action, ext,
                  [then = std::move(then)](const WDL_String& file, const WDL_String&) {
                    // An empty file name is how a cancelled dialog answers, so the continuation is
                    // never called with "".
                    if (file.GetLength()) then(file.Get());
                  });
}

// Counts anything stat can find, a folder included.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The file a save dialog's answer names. A save dialog admits only its own type: a name typed
// without it gets it. The dialog asked about replacing the name typed, not that one: an existing
// file of that name is replaced only when the user says so (nothing happens otherwise).
void saveTarget(IGraphics& g, const std::string& chosen, const char* ext, const char* title,
                std::function<void(const std::string&)> then) {
  // Example with ext "fxp": "Lead.FXP" is used as chosen, because the dialog already asked about
  // it; "Lead" becomes "Lead.fxp", which is used directly if absent and otherwise only after a
  // Yes.
  const std::string dotExt = std::string(".") + ext;
  if (endsWithNoCase(chosen, dotExt.c_str())) return then(chosen);
  const std::string f = chosen + dotExt;
  if (!fileExists(f)) return then(f);
  askYesNo(g, formatted("The file\n%s\nalready exists.\n\nDo you want to replace it?", f.c_str()), title,
           [f, then = std::move(then)] { then(f); });
}

// A "%s" text, filled in through formatted with the INI path.
constexpr const char* kWindowSizeSaved = "The current window size was saved to the INI configuration file:\n%s";

}  // namespace

// Assigning a fresh value also clears set, so the remembered folders are taken from the synth
// again on the next command.
void File::forgetRememberedFolders() { rememberedFolders() = RememberedFolders(); }

// ---- file names ----

void replaceIllegalFileChar(char* text) {
  // A null text is left alone. The loop stops at the terminator, so strchr never sees '\0', which
  // it would otherwise match.
  if (!text) return;
  for (char* c = text; *c; ++c)
    if (std::strchr("\"*/:<>?\\|", *c)) *c = '_';
}

// Builds the proposed name in four steps: it makes the name one valid line, replaces forbidden
// characters, turns replacement marks into '_', then cuts the result, strips leading dashes and
// falls back to a default name.
std::string proposedFileName(const char* programName) {
  // Control characters (and invalid bytes) would make a file name nobody can type; a leading '-'
  // reads as an option to every command-line tool.
  std::string name = SanitizeLineText(programName ? programName : "");
  // Each forbidden byte becomes one '_', so the string is edited in place without changing its
  // length.
  replaceIllegalFileChar(name.data());
  // SanitizeLineText marks what it replaced with U+FFFD; in a file name that is one '_'.
  static const std::string kMark = "\xEF\xBF\xBD";
  // After the swap, name is empty and is rebuilt from marked.
  std::string marked;
  marked.swap(name);
  for (size_t i = 0; i < marked.size();) {
    // Each three-byte U+FFFD mark becomes a single '_': a name read as "Pad", mark, "1" comes out
    // "Pad_1".
    if (marked.compare(i, kMark.size(), kMark) == 0) {
      name += '_';
      i += kMark.size();
    } else {
      name += marked[i++];
    }
  }
  // The same CutUTF8 as the name entry uses, here with a limit of 63.
  name = CutUTF8(name, 63);
  while (!name.empty() && name[0] == '-') name.erase(0, 1);
  // A name of only dashes ends up empty, and "." and ".." are folder names, so each of these takes
  // identity::kName.
  if (name.empty() || name == "." || name == "..") name = identity::kName;
  return name;
}

// Only the folder is set; path is read, not changed. The scan stops after the last '/' or '\\' and
// never goes below i = 1. "/a/b.fxp" stops at i = 3 and gives "/a", "/b.fxp" gives "/", and
// "b.fxp" gives "".
void makeNewFilePath(WDL_String& folder, WDL_String& path) {
  const std::string& p = path.str();
  size_t i = p.size();
  while (i > 1 && p[i - 1] != '/' && p[i - 1] != '\\') --i;
  if (i > 1) {
    folder.Set(p.substr(0, i - 1).c_str());
  } else if (!p.empty() && (p[0] == '/' || p[0] == '\\')) {
    // A file in the root lies in "/", not in no folder.
    folder.Set(p.substr(0, 1).c_str());
  } else {
    folder.Set("");
  }
}

// ---- commands ----

void showResultMessage(IGraphics& g, int result) {
  // Only codes 8, 9 and 11 show a box; every other result, success included, passes silently, so
  // callers can hand any result straight in.
  switch (result) {
    case 8: g.ShowMessageBox("Cannot load file!", "Error", kMB_OK); break;
    case 9: g.ShowMessageBox("Cannot save file!", "Error", kMB_OK); break;
    case 11: g.ShowMessageBox("The INI file does not exist.", "Problem with INI File", kMB_OK); break;
    default: break;
  }
}

// Does nothing unless the delegate is a Synth and the control is attached to a UI; the dialogs
// need both.
void runCommand(IGEditorDelegate* delegate, IControl* control, File::Command command) {
  Synth* synth = dynamic_cast<Synth*>(delegate);
  IGraphics* ui = control ? control->GetUI() : nullptr;
  if (!synth || !ui) return;
  IGraphics& g = *ui;
  RememberedFolders& folders = rememberedFolders();
  // The folders are filled in once per process, from the first instance whose command runs.
  if (!folders.set) {
    folders.set = true;
    folders.programs = synth->programPath.Get();
    folders.startup = synth->homePath.Get();
  }
  const std::string home = synth->homePath.Get();
  // kLoadFailed is 8, the code that showResultMessage reports as "Cannot load file!".
  constexpr int kLoadFailed = 8, kSaveFailed = Synth::kResultSaveFailed;

  switch (command) {
    case File::kCopyProgram:
      // Copying changes nothing the user has, so it runs without a question.
      synth->copyPreset();
      break;
    case File::kPasteProgram:
      askYesNo(g, "Do you really want to overwrite the current program?", "Paste Program", [synth] { synth->pastePreset(); });
      break;
    case File::kInitProgram:
      askYesNo(g, "Do you really want to initialize the current program?", "Initialize Program",
               [synth] { synth->initPreset(); });
      break;
    case File::kLoadProgram:
    case File::kLoadBank: {
      const bool bank = command == File::kLoadBank;
      // The extension picks the file type for both the dialog and the loader.
      chooseFile(g, folders.programs, "", EFileAction::Open, bank ? "fxb" : "fxp", [&g, &folders, synth, bank](const std::string& f) {
        const bool ok = bank ? synth->LoadBankFromFXB(f.c_str()) : synth->LoadPresetFromFXP(f.c_str());
        // The folder is remembered even when loading fails, so the next dialog opens where the
        // user just looked.
        folders.programs = folderOf(f);
        if (!ok) showResultMessage(g, kLoadFailed);
      });
      break;
    }
    case File::kSaveProgram:
    case File::kSaveBank: {
      const bool bank = command == File::kSaveBank;
      const char* ext = bank ? "fxb" : "fxp";
      const std::string proposed =
          bank ? std::string(identity::kName) : proposedFileName(synth->GetPresetName(synth->GetCurrentPresetIdx()));
      chooseFile(g, folders.programs, proposed.c_str(), EFileAction::Save, ext, [&g, &folders, synth, bank, ext](const std::string& chosen) {
        // Two answers in a row: first the dialog's, then perhaps the replace question in
        // saveTarget, and only then the write.
        saveTarget(g, chosen, ext, bank ? "Save Bank" : "Save Program", [&g, &folders, synth, bank](const std::string& f) {
          // Called before writing: the current values are stored into the current program first.
          synth->ModifyCurrentPreset();
          const bool ok = bank ? synth->SaveBankAsFXB(f.c_str()) : synth->SavePresetAsFXP(f.c_str());
          folders.programs = folderOf(f);
          if (!ok) showResultMessage(g, kSaveFailed);
        });
      });
      break;
    }
    case File::kSelectStartupBank:
      chooseFile(g, folders.startup, "", EFileAction::Open, "fxb", [&g, &folders, synth](const std::string& f) {
        // Whatever the result, it goes to showResultMessage, which keeps quiet about the codes it
        // does not know.
        const int r = synth->setStartupFxb(f.c_str());
        folders.startup = folderOf(f);
        showResultMessage(g, r);
      });
      break;
    case File::kLoadStartupBank: {
      // The menu offers it only while a startup bank is set.
      if (synth->startupFxb.GetLength() == 0) break;
      // A copy, so the question's continuation still names the bank it showed even if startupFxb
      // changes before the answer.
      const std::string bank = synth->startupFxb.Get();
      askYesNo(g, formatted("The Startup Bank is:\n%s\n\nDo you really want to reload all programs?", bank.c_str()),
               "Load Startup Bank", [&g, synth, bank] {
                 if (!synth->LoadBankFromFXB(bank.c_str())) showResultMessage(g, kLoadFailed);
               });
      break;
    }
    case File::kUnselectStartupBank:
      if (synth->startupFxb.GetLength() == 0) break;
      askYesNo(g, formatted("The Startup Bank is:\n%s\n\nDo you really want to unselect it?", synth->startupFxb.Get()),
               "Unselect Startup Bank", [&g, synth] { showResultMessage(g, synth->unsetStartupFxb()); });
      break;
    case File::kDefaultProgramPath: {
      // A folder is wanted: a folder chooser, not a save dialog whose file name is thrown away.
      const WDL_String dir(folders.programs.empty() ? home.c_str() : folders.programs.c_str());
      g.PromptForDirectory(dir, [&g, &folders, synth](const WDL_String& chosen) {
        // An empty answer is a cancelled chooser: nothing is remembered or stored.
        if (chosen.GetLength() == 0) return;
        folders.programs = chosen.Get();
        WDL_String d(chosen.Get());
        if (!synth->storeProgramPath(&d)) showResultMessage(g, kSaveFailed);
      });
      break;
    }
    case File::kReloadConfiguration:
      askYesNo(g, formatted("The INI configuration file is:\n%s\n\nDo you really want to reload it?", synth->iniPath.Get()),
               "Reload Configuration", [&g, synth] {
                 // Only a missing INI file is reported; other outcomes of the reload pass
                 // silently.
                 if (synth->loadConfig() == Synth::kResultNoIniFile) showResultMessage(g, Synth::kResultNoIniFile);
               });
      break;
    case File::kSaveConfiguration:
      askYesNo(g, formatted("The INI configuration file is:\n%s\n\nDo you really want to overwrite it?", synth->iniPath.Get()),
               "Save Configuration", [&g, synth] { showResultMessage(g, synth->saveConfig(-1)); });
      break;
    case File::kSaveWindowSize: {
      const int r = synth->saveConfig(Synth::kSaveWindowSize);
      // Any result other than kResultOK is shown as a save failure; only success shows the path
      // that was written.
      if (r != Synth::kResultOK) {
        showResultMessage(g, kSaveFailed);
        break;
      }
      g.ShowMessageBox(formatted(kWindowSizeSaved, synth->iniPath.Get()).c_str(), "Save Window Size", kMB_OK);
      break;
    }
    case File::kMidiThru:
      // The flag flips before the save, so the INI receives the new value; a failed save still
      // leaves it flipped in memory.
      synth->midiThru = !synth->midiThru.load();
      showResultMessage(g, synth->saveConfig(Synth::kMidiThru));
      break;
    case File::kIgnoreProgramChange:
      synth->ignoreProgramChange = !synth->ignoreProgramChange.load();
      showResultMessage(g, synth->saveConfig(Synth::kIgnoreProgramChange));
      break;
    case File::kCheckForUpdate:
      // Runs at once, with no question.
      synth->checkVersionAgainstWeb();
      break;
    default:
      break;
  }
}

// ---- IQVPresetMenu ----

IQVPresetMenu::IQVPresetMenu(const IRECT& numberRect_, const IRECT& nameRect_)
    : IButtonControlBase(numberRect_.Union(nameRect_)), numberRect(numberRect_), nameRect(nameRect_) {
  // Limits what the text box accepts; the completion below still cuts the result to 255 bytes.
  SetTextEntryLength(253);
  // One text style serves the number, the name and the name's text entry.
  mText = IText(32, IColor(160, 255, 255, 192), layout::kFontFile, EAlign::Center, EVAlign::Middle, 0.f);
}

void IQVPresetMenu::Draw(IGraphics& g) {
  Synth* synth = synthOf(*this);
  if (!synth) return;
  const int p = synth->GetCurrentPresetIdx();
  char number[16];
  // Two digits at least: program 5 shows as "05".
  std::snprintf(number, sizeof number, "%02d", p);
  numberText = number;
  // Names come from banks: made valid, one line, and cut after 32 characters (not bytes).
  nameText = FirstCharacters(SanitizeLineText(synth->GetPresetName(p)), kShownNameCharacters);
  g.DrawText(mText, numberText.c_str(), numberRect);
  // The name is fitted into its box inside a horizontal padding of layout::kDataTextPad.
  g.DrawFittedText(mText, nameText.c_str(), nameRect.GetPadded(layout::kDataTextPad, 0.f, -layout::kDataTextPad, 0.f));
}

void IQVPresetMenu::OnMouseDown(float x, float y, const IMouseMod&) {
  Synth* synth = synthOf(*this);
  IGraphics* g = GetUI();
  if (!synth || !g) return;
  // A click on the name edits it in place; a click anywhere else in the control, such as the
  // number, opens the program list.
  if (nameRect.Contains(x, y)) {
    const std::string name = synth->GetPresetName(synth->GetCurrentPresetIdx());
    g->CreateTextEntry(*this, mText, nameRect, name.c_str(), 0);
  } else {
    doPopupMenu();
  }
  // Every control is marked dirty, not only this one.
  g->SetAllControlsDirty();
}

void IQVPresetMenu::doPopupMenu() {
  Synth* synth = synthOf(*this);
  if (!synth) return;
  // Sixteen programs per submenu, four submenus at most; a program past 63 would join the last
  // submenu, since sub is not replaced.
  static const char* const kTitles[4] = {"00 - 15", "16 - 31", "32 - 47", "48 - 63"};
  // Rebuilt on every opening, so names and the check mark follow the current bank.
  menu.Clear();
  const int current = synth->GetCurrentPresetIdx();
  IPopupMenu* sub = nullptr;
  for (int i = 0; i < PresetList::kNumPresets; ++i) {
    if (i % 16 == 0 && i / 16 <= 3) {
      sub = new IPopupMenu();
      menu.AddItem(kTitles[i / 16], sub);
    }
    char prefix[8];
    // Example: program 20 is "20: " followed by its name, in the "16 - 31" submenu.
    std::snprintf(prefix, sizeof prefix, "%02u: ", static_cast<unsigned>(i));
    const std::string text = prefix + FirstCharacters(SanitizeLineText(synth->GetPresetName(i)), kMenuNameCharacters);
    sub->AddItem(text.c_str(), -1, i == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
  }
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu, mRECT, 0);
}

void IQVPresetMenu::OnPopupMenuSelection(IPopupMenu* selected, int) {
  Synth* synth = synthOf(*this);
  if (!selected || !synth) return;
  int base = 0;
  // Submenu positions 1 to 3 give bases 16, 32 and 48; position 0 and any other menu keep base 0.
  // Item 4 of "32 - 47" selects program 36.
  for (int k = 1; k < 4; ++k) {
    const IPopupMenu::Item* it = menu.GetItem(k);
    if (it && it->GetSubmenu() == selected) base = 16 * k;
  }
  const int i = selected->GetChosenItemIdx();
  // A negative index means nothing was chosen.
  if (i < 0) return;
  synth->changePreset(base + i);
}

void IQVPresetMenu::OnTextEntryCompletion(const char* str, int) {
  Synth* synth = synthOf(*this);
  if (!synth) return;
  // A program name holds 255 bytes; a character is never cut in two.
  const std::string name = CutUTF8(str ? str : "", 255);
  synth->ModifyCurrentPreset(name.c_str());
  // Only this control is redrawn here.
  SetDirty(false);
}

// ---- IQVUtilityKick ----

IQVUtilityKick::IQVUtilityKick(float x, float y, int identifier_, const IBitmap& picture)
    : IButtonControlBase(FrameRECT(x, y, picture)), IBitmapBase(picture), identifier(identifier_) {}

// Cached once at init; every mouse press does nothing more while it is null.
void IQVUtilityKick::OnInit() { synth = synthOf(*this); }

// The bitmap is picked again for the new scale.
void IQVUtilityKick::OnRescale() { SetBitmap(ForScale(GetUI(), mBitmap)); }

void IQVUtilityKick::Draw(IGraphics& g) {
  if (identifier == layout::kCtrlTagPasteProgram && synth)
    SetBitmap(g.LoadBitmap(synth->programClipboard.Size() > 0 ? "button_white_on.png" : "button_white_off.png", 2));
  DrawBitmapFrame(g, mRECT, mValue);
}

void IQVUtilityKick::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // The base class marks the button pressed before the command runs.
  IButtonControlBase::OnMouseDown(x, y, mod);
  if (!synth) return;
  Velkaris* plug = velkarisOf(*this);
  const int p = synth->GetCurrentPresetIdx();
  switch (identifier) {
    // The program list wraps around: 63 goes up to 0, and 0 goes down to 63.
    case layout::kCtrlTagProgramUp: synth->changePreset(p <= 62 ? p + 1 : 0); break;
    case layout::kCtrlTagProgramDown: synth->changePreset(p > 0 ? p - 1 : 63); break;
    // Each Up and Down pair passes the same parameter index; only the direction flag differs.
    case layout::kCtrlTagWaveUp1: if (plug) plug->incrementWaveTable(11, false); break;
    case layout::kCtrlTagWaveDown1: if (plug) plug->incrementWaveTable(11, true); break;
    case layout::kCtrlTagWaveUp2: if (plug) plug->incrementWaveTable(30, false); break;
    case layout::kCtrlTagWaveDown2: if (plug) plug->incrementWaveTable(30, true); break;
    case layout::kCtrlTagWaveUp3: if (plug) plug->incrementWaveTable(50, false); break;
    case layout::kCtrlTagWaveDown3: if (plug) plug->incrementWaveTable(50, true); break;
    case layout::kCtrlTagCopyProgram: runCommand(GetDelegate(), this, File::kCopyProgram); break;
    case layout::kCtrlTagPasteProgram:
      // With an empty clipboard the press does nothing at all.
      if (synth->programClipboard.Size() > 0) {
        runCommand(GetDelegate(), this, File::kPasteProgram);
        // Released at once, since the question answers later, so the button does not stay pressed
        // while the box is open.
        OnMouseUp(x, y, mod);
      }
      break;
    case layout::kCtrlTagInitProgram:
      runCommand(GetDelegate(), this, File::kInitProgram);
      OnMouseUp(x, y, mod);
      break;
    default: break;
  }
}

void IQVUtilityKick::OnMouseUp(float, float, const IMouseMod&) {
  // Frame 0 is the released image.
  SetValue(0.0);
  SetDirty(true);
}

// ---- IQVOptionMenu ----

namespace {
// Where the two command submenus' items start in File::Command.
constexpr int kMidiSubmenuBase = File::kMidiThru;
// An item's index in the MIDI or online submenu is added to its base: MIDI item 1 becomes
// kMidiThru + 1 and online item 1 becomes kCheckForUpdate + 1, so the enum must follow the submenu
// order.
constexpr int kOnlineSubmenuBase = File::kCheckForUpdate;
}  // namespace

IQVOptionMenu::IQVOptionMenu(const IRECT& bounds, int ctrlTag) : IControl(bounds, ctrlTag) {}

// Nothing to draw: the control only catches clicks.
void IQVOptionMenu::Draw(IGraphics&) {}

void IQVOptionMenu::OnMouseDown(float x, float y, const IMouseMod&) {
  Synth* synth = synthOf(*this);
  IGraphics* g = GetUI();
  if (!synth || !g) return;
  using Item = IPopupMenu::Item;
  // These flags mirror runCommand's own guards, so a greyed item and a refused command agree.
  const int pasteFlags = synth->programClipboard.Size() > 0 ? Item::kNoFlags : Item::kDisabled;
  const int startupFlags = synth->startupFxb.GetLength() > 0 ? Item::kNoFlags : Item::kDisabled;
  // Rebuilt on every click, so disabled items and check marks reflect the state at that moment.
  menu.Clear();
  // Positions in this menu are read back as File::Command values, and the submenu positions as
  // kWindowSizeMenu, kGlobalMidiSettings and kGoOnline, so items must not move without the enum.
  menu.AddItem("Copy Program");
  menu.AddItem("Paste Program", -1, pasteFlags);
  menu.AddItem("Init Program");
  menu.AddSeparator();
  menu.AddItem("Load Program");
  menu.AddItem("Save Program");
  menu.AddItem("Load Bank");
  menu.AddItem("Save Bank");
  menu.AddSeparator();
  menu.AddItem("Select Startup Bank");
  menu.AddItem("Load Startup Bank", -1, startupFlags);
  menu.AddItem("Unselect Startup Bank", -1, startupFlags);
  menu.AddSeparator();
  menu.AddItem("Default Path for Program Files");
  auto* midi = new IPopupMenu();
  midi->AddItem("MIDI Thru", -1, synth->midiThru.load() ? Item::kChecked : Item::kNoFlags);
  midi->AddItem("Ignore Program Change", -1, synth->ignoreProgramChange.load() ? Item::kChecked : Item::kNoFlags);
  menu.AddItem("Global MIDI Settings...", midi);
  menu.AddItem("Reload Configuration");
  menu.AddItem("Save Configuration");
  menu.AddSeparator();
  auto* sizes = new IPopupMenu();
  // One item per entry in labelGUISize, in GUISize order.
  for (const char* label : GUI::labelGUISize) sizes->AddItem(label);
  menu.AddItem("Window Size", sizes);
  menu.AddItem("Save Window Size");
  menu.AddSeparator();
  auto* online = new IPopupMenu();
  online->AddItem("Check Online for Update");
  const std::string site = "Visit " + synth->updateService.webAddress;
  // The label and the link opened by kOpenWebSite both come from updateService.webAddress.
  online->AddItem(site.c_str());
  menu.AddItem("Go Online...", online);

  // A zero-sized rectangle at the click point anchors the menu there.
  g->CreatePopupMenu(*this, menu, IRECT(x, y, x, y), 0);
  g->SetAllControlsDirty();
}

void IQVOptionMenu::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  // The hand cursor shows while the mouse is over the control; OnMouseOut puts the arrow back.
  if (IGraphics* g = GetUI()) g->SetMouseCursor(ECursor::HAND);
}

void IQVOptionMenu::OnMouseOut() {
  IControl::OnMouseOut();
  if (IGraphics* g = GetUI()) g->SetMouseCursor(ECursor::ARROW);
}

void IQVOptionMenu::OnPopupMenuSelection(IPopupMenu* selected, int) {
  Synth* synth = synthOf(*this);
  if (!selected || !synth) return;
  const int i = selected->GetChosenItemIdx();
  if (i < 0) return;
  auto submenuAt = [&](int pos) -> IPopupMenu* {
    const IPopupMenu::Item* it = menu.GetItem(pos);
    return it ? it->GetSubmenu() : nullptr;
  };
  if (selected == submenuAt(File::kWindowSizeMenu)) {
    // A size is applied only, not written to the INI file; an index past the sizes is ignored.
    if (i < GUI::kNumGUISizes) synth->resizeUI(static_cast<GUI::GUISize>(i));  // not saved
    return;
  }
  int command = i;
  // Submenus are told apart by pointer; a selection from a menu that is none of these is dropped.
  if (selected == submenuAt(File::kGlobalMidiSettings)) command = kMidiSubmenuBase + i;
  else if (selected == submenuAt(File::kGoOnline)) command = kOnlineSubmenuBase + i;
  else if (selected != &menu) return;
  // Exactly the commands runCommand carries out are passed on; the website item is handled here,
  // and any other index falls to default.
  switch (command) {
    case File::kCopyProgram: case File::kPasteProgram: case File::kInitProgram:
    case File::kLoadProgram: case File::kSaveProgram: case File::kLoadBank: case File::kSaveBank:
    case File::kSelectStartupBank: case File::kLoadStartupBank: case File::kUnselectStartupBank:
    case File::kDefaultProgramPath: case File::kReloadConfiguration: case File::kSaveConfiguration:
    case File::kSaveWindowSize: case File::kMidiThru: case File::kIgnoreProgramChange: case File::kCheckForUpdate:
      runCommand(GetDelegate(), this, static_cast<File::Command>(command));
      break;
    case File::kOpenWebSite: {
      const std::string url = "https://" + synth->updateService.webAddress + "/";
      if (IGraphics* g = GetUI()) g->OpenURL(url.c_str());
      break;
    }
    default:
      break;
  }
}

// ---- IQVSizeContextControl ----

IQVSizeContextControl::IQVSizeContextControl(const IRECT& bounds, int ctrlTag) : IControl(bounds, ctrlTag) {}

// Nothing to draw: the control only catches right clicks.
void IQVSizeContextControl::Draw(IGraphics&) {}

// Built once at init and never changes: sizes at 0 to kNumGUISizes - 1, a separator at
// kNumGUISizes and Save Window Size right after it.
void IQVSizeContextControl::OnInit() {
  menu.Clear();
  for (const char* label : GUI::labelGUISizeContext) menu.AddItem(label);
  menu.AddSeparator();
  menu.AddItem("Save Window Size");
}

void IQVSizeContextControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // Any button other than the right one is ignored.
  if (!mod.R) return;
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu, IRECT(x, y, x, y), 0);
  SetDirty(false);
}

void IQVSizeContextControl::OnPopupMenuSelection(IPopupMenu* selected, int) {
  Synth* synth = synthOf(*this);
  if (!selected || !synth) return;
  const int i = selected->GetChosenItemIdx();
  // With six sizes, indices 0 to 5 resize, 6 is the separator and does nothing, and 7 saves the
  // window size.
  if (i >= 0 && i < GUI::kNumGUISizes) synth->resizeUI(static_cast<GUI::GUISize>(i));
  else if (i == GUI::kNumGUISizes + 1) runCommand(GetDelegate(), this, File::kSaveWindowSize);
}
