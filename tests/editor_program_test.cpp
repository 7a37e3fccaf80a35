// The program display, the utility buttons, the commands and the two option menus, on an
// offscreen editor with scripted dialogs, each test in a fresh temporary HOME.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/Zenity.h"
#include "graphics/utf8.h"
#include "iplug/IPlugParameter.h"
#include "os/openurl.h"
#include "support/editor.h"
#include "support/files.h"
#include "velkaris.controls.h"
#include "velkaris.layout.h"

using namespace iplug::igraphics;
using testsupport::EditorFixture;
using testsupport::makeTempDir;
using testsupport::readFile;

namespace {

// Places to click (design units).
constexpr float kOptionsX = 1568, kOptionsY = 1488;    // the options hot spot
// Each pair is a click point in design units that the fixture's click and rightClick take; every
// one lies inside the control it names.
constexpr float kNumberX = 1300, kNumberY = 1433;      // program number
constexpr float kNameX = 1524, kNameY = 1433;          // program name
constexpr float kUpX = 1300, kUpY = 1396;              // next program
constexpr float kDownX = 1300, kDownY = 1474;          // previous program
// The copy, paste and init buttons share the row at y 1424 and sit 80 units apart.
constexpr float kCopyX = 1784, kCopyY = 1424;
constexpr float kPasteX = 1864, kPasteY = 1424;
constexpr float kInitX = 1944, kInitY = 1424;
// This point hits only the background, so it tests the context menu on a right click and checks
// that a left click there opens nothing.
constexpr float kEmptyX = 1100, kEmptyY = 100;          // background only

// stat succeeds for any existing path, file or folder, so the tests use this to see whether a save
// created its file or left one alone.
bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// An editor in a HOME of its own; the remembered folders forgotten before and after.
class ProgramEditor : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary HOME with a Music folder, because the INI path the tests read
  // is built under it.
  void SetUp() override {
    const char* h = getenv("HOME");
    // getenv can return null; the old HOME is kept as an empty string so TearDown always has
    // something to restore.
    oldHome = h ? h : "";
    home = makeTempDir("edhome");
    ::mkdir((home + "/Music").c_str(), 0700);
    // HOME is switched and the remembered folders are dropped before the fixture is built, so the
    // new editor starts from this HOME and not from folders a previous test chose.
    setenv("HOME", home.c_str(), 1);
    // The remembered folders outlive one editor, as the test with a second instance shows, so they
    // are cleared here and again in TearDown.
    File::forgetRememberedFolders();
    e = std::make_unique<EditorFixture>();
  }
  // The editor is destroyed first, while the temporary HOME is still current, and only then is
  // HOME restored and the folders forgotten for the next test.
  void TearDown() override {
    e.reset();
    setenv("HOME", oldHome.c_str(), 1);
    File::forgetRememberedFolders();
  }
  // The configuration file the commands write, under the temporary HOME; tests read it back to
  // check which keys were saved.
  std::string ini() const { return home + "/Music/QuorvelMusic/velkaris.ini"; }
  Velkaris& plug() { return e->plug; }
  testsupport::ScriptedDialogs& dlg() { return e->dialogs; }
  // Chooses the item at path in the options menu.
  void options(std::vector<int> path) {
    dlg().menuChoices.push_back(std::move(path));
    e->click(kOptionsX, kOptionsY);
  }
  // Checks every recorded message box in order as {text, caption, kind}, where "OK" means kMB_OK
  // and any other kind means kMB_YESNO; the count is asserted first so the indices stay valid.
  void expectBoxes(const std::vector<std::vector<std::string>>& want) {
    ASSERT_EQ(dlg().boxes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(dlg().boxes[i].text, want[i][0]);
      EXPECT_EQ(dlg().boxes[i].caption, want[i][1]);
      EXPECT_EQ(dlg().boxes[i].type, want[i][2] == "OK" ? kMB_OK : kMB_YESNO);
    }
  }
  std::string name(int i) { return plug().GetPresetName(i); }

  // oldHome is what SetUp found in HOME; home is the temporary folder that replaces it.
  std::string oldHome, home;
  std::unique_ptr<EditorFixture> e;
};

// The text, caption and kind of the box shown when a file cannot be read; kCannotSave is the same
// for writing.
const std::vector<std::string> kCannotLoad = {"Cannot load file!", "Error", "OK"};
const std::vector<std::string> kCannotSave = {"Cannot save file!", "Error", "OK"};

// ---- helpers of the commands ----

TEST(ProgramFiles, ReplaceIllegalFileCharAndProposedNames) {
  // Every character illegal in a file name becomes an underscore in place, while the space and the
  // dot are kept.
  char t[] = "a\"b*c/d:e<f>g?h\\i|j k.l";
  replaceIllegalFileChar(t);
  EXPECT_STREQ(t, "a_b_c_d_e_f_g_h_i_j k.l");
  // Empty names, names of only dots or only dashes fall back to a default; a leading dash is
  // dropped; tabs, newlines and invalid bytes become underscores; 70 characters are cut to 63
  // bytes, and 62 bytes plus a two-byte character (64 bytes) lose the whole character, not half of
  // it.
  const std::pair<std::string, std::string> cases[] = {
      {"A/B: C?", "A_B_ C_"},
      {"", "Velkaris"},
      {".", "Velkaris"},
      {"..", "Velkaris"},
      {"---", "Velkaris"},
      {"-rf x", "rf x"},
      {"a\tb\nc", "a_b_c"},
      {"bad\xff", "bad_"},
      {std::string(70, 'x'), std::string(63, 'x')},
      {std::string(62, 'x') + "\xc3\xa9", std::string(62, 'x')},  // é would pass byte 63
      {"S\xc3\xa9quence", "S\xc3\xa9quence"},
  };
  // Streaming the input into the failure message names the case that failed.
  for (const auto& [in, want] : cases) EXPECT_EQ(proposedFileName(in.c_str()), want) << in;
}

TEST(ProgramFiles, MakeNewFilePath) {
  // The folder is everything before the last slash or backslash: a root file keeps "/", a bare
  // name or empty path gives "", and a trailing slash is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/a.fxp", "/home/u"}, {"/a.fxp", "/"}, {"a.fxp", ""}, {"", ""},
      {"C:\\x\\y.fxp", "C:\\x"},   {"/a/b/", "/a/b"}, {"rel/a.fxp", "rel"},
  };
  for (const auto& [path, folder] : cases) {
    // The output starts as "junk" so the test proves it is overwritten even when the result is
    // empty.
    WDL_String f("junk"), p(path);
    makeNewFilePath(f, p);
    EXPECT_STREQ(f.Get(), folder) << path;
  }
}

TEST(ProgramFiles, GUISizeLabels) {
  const char* const labels[] = {"50%", "75%", "100%", "200%", "400%", "800%"};
  // Both tables are indexed by the same size number, and the context menu text is the plain label
  // behind a fixed prefix.
  for (int i = 0; i < GUI::kNumGUISizes; ++i) {
    EXPECT_STREQ(GUI::labelGUISize[i], labels[i]);
    EXPECT_EQ(std::string(GUI::labelGUISizeContext[i]), std::string("Set Windows Size to ") + labels[i]);
  }
}

// ---- the options menu ----

TEST_F(ProgramEditor, OptionsMenuItemsFlagsAndTicksFollowTheState) {
  // A dismissed menu is still recorded, so its items and state can be checked without running any
  // command.
  options({});  // dismissed
  ASSERT_EQ(dlg().menus.size(), 1u);
  // The empty strings are separators, at indices 3, 8, 12, 17 and 20, which is why the later
  // indices (10, 11, 14, 18, 21) skip them.
  const std::vector<std::string> items = {
      "Copy Program", "Paste Program", "Init Program", "", "Load Program", "Save Program", "Load Bank", "Save Bank", "",
      "Select Startup Bank", "Load Startup Bank", "Unselect Startup Bank", "", "Default Path for Program Files",
      "Global MIDI Settings...", "Reload Configuration", "Save Configuration", "", "Window Size", "Save Window Size", "",
      "Go Online..."};
  EXPECT_EQ(dlg().menus[0].items, items);
  IPopupMenu* m = dlg().menus[0].menu;
  for (int sep : {3, 8, 12, 17, 20}) EXPECT_TRUE(m->GetItem(sep)->GetIsSeparator()) << sep;
  // Paste is disabled while the clipboard is empty, and the two startup-bank items after Select
  // are disabled while no startup bank is set.
  EXPECT_FALSE(m->GetItem(1)->GetEnabled());   // nothing copied
  EXPECT_FALSE(m->GetItem(10)->GetEnabled());  // no startup bank
  EXPECT_FALSE(m->GetItem(11)->GetEnabled());
  EXPECT_TRUE(m->GetItem(0)->GetEnabled());
  // The MIDI settings, the window sizes and the online items are submenus, so their entries are
  // reached as two-level paths such as {kGlobalMidiSettings, 0}.
  IPopupMenu* midi = m->GetItem(14)->GetSubmenu();
  IPopupMenu* sizes = m->GetItem(18)->GetSubmenu();
  IPopupMenu* online = m->GetItem(21)->GetSubmenu();
  ASSERT_TRUE(midi && sizes && online);
  EXPECT_STREQ(midi->GetItemText(0), "MIDI Thru");
  EXPECT_STREQ(midi->GetItemText(1), "Ignore Program Change");
  EXPECT_FALSE(midi->IsItemChecked(0));
  EXPECT_FALSE(midi->IsItemChecked(1));
  ASSERT_EQ(sizes->NItems(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(sizes->GetItemText(i), GUI::labelGUISize[i]);
    // No size item is ticked in this starting state.
    EXPECT_FALSE(sizes->IsItemChecked(i));
  }
  EXPECT_STREQ(online->GetItemText(0), "Check Online for Update");
  EXPECT_NE(std::string(online->GetItemText(1)).find("quorvelmusic.com"), std::string::npos);

  // Rebuilt at every click: copy, a startup bank and the flags show at once.
  options({File::kCopyProgram});
  plug().startupFxb.Set("/x/start.fxb");
  plug().ignoreProgramChange = true;
  options({});
  m = dlg().menus.back().menu;
  EXPECT_TRUE(m->GetItem(1)->GetEnabled());
  EXPECT_TRUE(m->GetItem(10)->GetEnabled());
  EXPECT_TRUE(m->GetItem(11)->GetEnabled());
  EXPECT_FALSE(m->GetItem(14)->GetSubmenu()->IsItemChecked(0));
  EXPECT_TRUE(m->GetItem(14)->GetSubmenu()->IsItemChecked(1));
  // None of these menus asked a question.
  EXPECT_TRUE(dlg().boxes.empty());
}

TEST_F(ProgramEditor, WindowSizeFromTheOptionsMenuResizesWithoutSaving) {
  // Read before resizing so that the final comparison proves that choosing a size writes nothing.
  const std::string before = readFile(ini());
  // Item 0 of the size submenu is the 50% size; item 3, the 200% size, is checked by the draw
  // scale it yields.
  options({File::kWindowSizeMenu, 0});
  EXPECT_EQ(e->g->WindowWidth(), 563);
  EXPECT_EQ(e->g->WindowHeight(), 388);
  options({File::kWindowSizeMenu, 3});
  EXPECT_FLOAT_EQ(e->g->GetDrawScale(), 0.70710677f);
  EXPECT_EQ(readFile(ini()), before);
  EXPECT_TRUE(dlg().boxes.empty());
}

// Each MIDI toggle flips its flag and writes only its own key: after the first toggle the file has
// no program-change key and no scale key.
TEST_F(ProgramEditor, MidiTogglesFlipAndWriteOnlyTheirKey) {
  options({File::kGlobalMidiSettings, 0});
  EXPECT_TRUE(plug().midiThru);
  std::string text = readFile(ini());
  EXPECT_NE(text.find("MIDI Thru=true"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ignore Program Change"), std::string::npos) << text;
  EXPECT_EQ(text.find("Scale"), std::string::npos) << text;
  options({File::kGlobalMidiSettings, 1});
  EXPECT_TRUE(plug().ignoreProgramChange);
  // Toggling the first item again turns it back off, and both keys are now in the file with their
  // current values.
  options({File::kGlobalMidiSettings, 0});
  EXPECT_FALSE(plug().midiThru);
  text = readFile(ini());
  EXPECT_NE(text.find("MIDI Thru=false"), std::string::npos) << text;
  EXPECT_NE(text.find("Ignore Program Change=true"), std::string::npos) << text;
  EXPECT_TRUE(dlg().boxes.empty());
}

// The INI path is moved under a folder that does not exist, so every write fails the same way for
// any user, including root.
TEST_F(ProgramEditor, EveryFailedIniWriteSaysCannotSaveFile) {
  // Unwritable whoever runs the tests: a folder that does not exist.
  plug().iniPath.Set((home + "/missing/velkaris.ini").c_str());
  // boxesBefore counts the questions a command asks before it writes, so the failure box is at
  // index boxesBefore.
  struct Case {
    std::vector<int> path;
    std::vector<EMsgBoxResult> answers;
    size_t boxesBefore;  // questions asked before the failure
  };
  // Save Configuration first asks a Yes/No question, answered Yes here, so its failure is the
  // second box; the other three write without asking.
  const Case cases[] = {
      {{File::kGlobalMidiSettings, 0}, {}, 0},
      {{File::kGlobalMidiSettings, 1}, {}, 0},
      {{File::kSaveWindowSize}, {}, 0},
      {{File::kSaveConfiguration}, {kYES}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path[0]);
    // Cleared per case so the box count belongs to that command alone.
    dlg().boxes.clear();
    for (auto a : c.answers) dlg().boxAnswers.push_back(a);
    options(c.path);
    ASSERT_EQ(dlg().boxes.size(), c.boxesBefore + 1);
    EXPECT_EQ(dlg().boxes.back().text, kCannotSave[0]);
    EXPECT_EQ(dlg().boxes.back().caption, kCannotSave[1]);
    EXPECT_EQ(dlg().boxes.back().type, kMB_OK);
  }
  // The startup-bank writes and the program folder too.
  dlg().boxes.clear();
  // Selecting a startup bank fails on its write (box 0); unselecting asks first (box 1) and then
  // fails (box 2); setting the program folder fails too (box 3).
  dlg().files.push_back(home + "/b.fxb");
  options({File::kSelectStartupBank});
  dlg().boxAnswers.push_back(kYES);
  options({File::kUnselectStartupBank});
  dlg().folders.push_back(home);
  options({File::kDefaultProgramPath});
  ASSERT_EQ(dlg().boxes.size(), 4u);
  EXPECT_EQ(dlg().boxes[0].text, kCannotSave[0]);
  EXPECT_EQ(dlg().boxes[1].caption, "Unselect Startup Bank");
  EXPECT_EQ(dlg().boxes[2].text, kCannotSave[0]);
  EXPECT_EQ(dlg().boxes[3].text, kCannotSave[0]);
}

TEST_F(ProgramEditor, SaveWindowSizeStoresTheScaleInEffectFromEitherMenu) {
  // A drag of the corner handle changes only the open editor's scale.
  e->g->Resize(layout::kDesignWidth, layout::kDesignHeight, 0.8f, true);
  options({File::kSaveWindowSize});
  expectBoxes({{"The current window size was saved to the INI configuration file:\n" + ini(), "Save Window Size", "OK"}});
  // The saved scale is written with six decimals, so 0.8 appears as 0.800000.
  EXPECT_NE(readFile(ini()).find("Scale=0.800000"), std::string::npos) << readFile(ini());
  // The next opening shows it.
  e->close();
  e->open();
  EXPECT_FLOAT_EQ(e->g->GetDrawScale(), 0.8f);

  // The context menu: a right click on the background; item 7 saves, 0..5 resize.
  dlg().boxes.clear();
  // Item 1 of the context menu is the 75% size, which gives a draw scale of 0.375 here.
  dlg().menuChoices.push_back({1});
  e->rightClick(kEmptyX, kEmptyY);
  // Six sizes come first, and the save item is the eighth entry, at index 7.
  ASSERT_EQ(dlg().menus.back().items.size(), 8u);
  EXPECT_EQ(dlg().menus.back().items[0], "Set Windows Size to 50%");
  EXPECT_EQ(dlg().menus.back().items[7], "Save Window Size");
  EXPECT_FLOAT_EQ(e->g->GetDrawScale(), 0.375f);
  dlg().menuChoices.push_back({7});
  e->rightClick(kEmptyX, kEmptyY);
  EXPECT_NE(readFile(ini()).find("Scale=0.375000"), std::string::npos);
  // Saving from the context menu shows the same path box once, and the file now holds the context
  // menu's scale.
  EXPECT_EQ(dlg().boxes.size(), 1u);
  // A left click there opens nothing.
  const size_t menus = dlg().menus.size();
  e->click(kEmptyX, kEmptyY);
  EXPECT_EQ(dlg().menus.size(), menus);
}

// ---- program commands ----

TEST_F(ProgramEditor, PasteAndInitAskFirstAndNoChangesNothing) {
  // The current program here is 0, so "First" is copied from program 0 and pasted over program 1.
  plug().ModifyCurrentPreset("First");
  options({File::kCopyProgram});
  EXPECT_GT(plug().programClipboard.Size(), 0);
  plug().changePreset(1);
  plug().ModifyCurrentPreset("Second");

  // A No leaves the program as it is, but each command asks again, so four questions are recorded
  // in order.
  dlg().boxAnswers.push_back(kNO);
  options({File::kPasteProgram});
  EXPECT_EQ(name(1), "Second");
  dlg().boxAnswers.push_back(kYES);
  options({File::kPasteProgram});
  EXPECT_EQ(name(1), "First");
  dlg().boxAnswers.push_back(kNO);
  options({File::kInitProgram});
  EXPECT_EQ(name(1), "First");
  dlg().boxAnswers.push_back(kYES);
  options({File::kInitProgram});
  EXPECT_EQ(name(1), "Init");
  const std::vector<std::string> paste = {"Do you really want to overwrite the current program?", "Paste Program", "YESNO"};
  const std::vector<std::string> init = {"Do you really want to initialize the current program?", "Initialize Program", "YESNO"};
  expectBoxes({paste, paste, init, init});
}

TEST_F(ProgramEditor, SaveAndLoadProgramWithProposedNameExtensionFoldersAndFailures) {
  const std::string dir = makeTempDir("progs");
  // The name contains illegal characters, so the proposed file name is its sanitized form.
  plug().ModifyCurrentPreset("A/B: C?");
  // The scripted dialog returns the path without an extension; the command must add .fxp and
  // create no file under the bare name.
  dlg().files.push_back(dir + "/mine");  // typed without the extension
  options({File::kSaveProgram});
  ASSERT_EQ(dlg().filePrompts.size(), 1u);
  EXPECT_EQ(dlg().filePrompts[0].fileName, "A_B_ C_");
  EXPECT_EQ(dlg().filePrompts[0].folder, home);  // the program folder: the home folder at first
  EXPECT_EQ(dlg().filePrompts[0].extensions, "fxp");
  EXPECT_EQ(dlg().filePrompts[0].action, EFileAction::Save);
  EXPECT_TRUE(fileExists(dir + "/mine.fxp"));
  EXPECT_FALSE(fileExists(dir + "/mine"));
  // The same name again: the dialog asked about "mine", so replacing "mine.fxp" is asked here.
  const std::string saved = readFile(dir + "/mine.fxp");
  // Renaming first makes the next save differ from the file on disk, so whether it was replaced
  // can be seen.
  plug().ModifyCurrentPreset("Other");
  dlg().files.push_back(dir + "/mine");
  // The replace question comes from the command, since the dialog was told "mine"; No keeps the
  // old file byte for byte.
  dlg().boxAnswers.push_back(kNO);
  options({File::kSaveProgram});
  EXPECT_EQ(readFile(dir + "/mine.fxp"), saved);
  dlg().files.push_back(dir + "/mine");
  dlg().boxAnswers.push_back(kYES);
  options({File::kSaveProgram});
  EXPECT_NE(readFile(dir + "/mine.fxp"), saved);
  const std::vector<std::string> replace = {
      "The file\n" + dir + "/mine.fxp\nalready exists.\n\nDo you want to replace it?", "Save Program", "YESNO"};
  expectBoxes({replace, replace});
  dlg().boxes.clear();
  // Only the first file prompt is kept, so the next prompt recorded gets index 1.
  dlg().filePrompts.erase(dlg().filePrompts.begin() + 1, dlg().filePrompts.end());

  // Loading it into another program renames that one; the dialog opens where the save went.
  plug().changePreset(5);
  dlg().files.push_back(dir + "/mine.fxp");
  options({File::kLoadProgram});
  EXPECT_EQ(dlg().filePrompts[1].folder, dir);
  EXPECT_EQ(dlg().filePrompts[1].extensions, "fxp");
  EXPECT_EQ(dlg().filePrompts[1].action, EFileAction::Open);
  // Loading a program file takes its stored name as well, here "Other" from the last save.
  EXPECT_EQ(name(5), "Other");

  // A cancelled dialog: nothing shown, the folder stays.
  options({File::kLoadProgram});
  EXPECT_EQ(dlg().filePrompts[2].folder, dir);
  // Failures: a file that is no program; a folder that does not exist. Both remember the folder.
  const std::string other = makeTempDir("other");
  testsupport::writeBytes(other + "/junk.fxp", {1, 2, 3});
  // Renaming before the bad load lets the unchanged name prove that a failed load leaves the
  // program alone.
  plug().ModifyCurrentPreset("Kept");
  dlg().files.push_back(other + "/junk.fxp");
  options({File::kLoadProgram});
  EXPECT_EQ(name(5), "Kept");
  // A save into a folder that does not exist fails, but its folder is still remembered for the
  // next dialog.
  dlg().files.push_back(home + "/nowhere/x.fxp");
  options({File::kSaveProgram});
  // Prompt 4 is that save, and it opens where the failed load looked; prompt 5, a cancelled load,
  // opens in the missing folder the failed save left behind.
  EXPECT_EQ(dlg().filePrompts[4].folder, other);
  options({File::kLoadProgram});
  EXPECT_EQ(dlg().filePrompts[5].folder, home + "/nowhere");
  // No replace question was asked before the failed save, because no file existed at that path.
  expectBoxes({kCannotLoad, kCannotSave});
}

TEST_F(ProgramEditor, BanksAndAFolderChosenInOneInstanceIsWhereTheNextInstanceStarts) {
  const std::string g = makeTempDir("bankdir");
  // The upper-case extension counts as present, so no second extension is added.
  dlg().files.push_back(g + "/all.FXB");  // any case of the extension is kept
  options({File::kSaveBank});
  // A bank's proposed file name is the default name, not the current program's.
  EXPECT_EQ(dlg().filePrompts[0].fileName, "Velkaris");
  EXPECT_EQ(dlg().filePrompts[0].extensions, "fxb");
  ASSERT_TRUE(fileExists(g + "/all.FXB"));
  // Loading from another folder moves the program dialogs there.
  const std::string g2 = makeTempDir("bankdir2");
  // The bank is copied to another folder so that loading it moves the remembered folder away from
  // g.
  testsupport::writeBytes(g2 + "/copy.fxb", testsupport::readBytes(g + "/all.FXB"));
  dlg().files.push_back(g2 + "/copy.fxb");
  options({File::kLoadBank});
  // The load dialog opens where the bank was saved; after it, g2 is remembered.
  EXPECT_EQ(dlg().filePrompts[1].folder, g);
  EXPECT_TRUE(dlg().boxes.empty());

  // Another instance in the same process: its first program dialog opens in G.
  EditorFixture second;
  second.dialogs.menuChoices.push_back({File::kLoadProgram});
  second.click(kOptionsX, kOptionsY);
  ASSERT_EQ(second.dialogs.filePrompts.size(), 1u);
  EXPECT_EQ(second.dialogs.filePrompts[0].folder, g2);
}

TEST_F(ProgramEditor, StartupBankSelectLoadUnselect) {
  const std::string dir = makeTempDir("startup");
  const std::string bank = dir + "/start.fxb";
  // The bank is written straight through the plugin, so only the startup-bank commands go through
  // the dialogs.
  ASSERT_TRUE(plug().SaveBankAsFXB(bank.c_str()));
  dlg().files.push_back(bank);
  // The select dialog starts in HOME; the chosen path is kept and written to the INI under the
  // File key.
  options({File::kSelectStartupBank});
  EXPECT_EQ(dlg().filePrompts[0].folder, home);
  EXPECT_EQ(dlg().filePrompts[0].extensions, "fxb");
  EXPECT_STREQ(plug().startupFxb.Get(), bank.c_str());
  EXPECT_NE(readFile(ini()).find("File=" + bank), std::string::npos);
  // No file is queued, so this dialog is cancelled, but it already opens in the selected bank's
  // folder.
  options({File::kSelectStartupBank});  // opens in the bank's folder; cancelled
  EXPECT_EQ(dlg().filePrompts[1].folder, dir);

  const std::string loadText = "The Startup Bank is:\n" + bank + "\n\nDo you really want to reload all programs?";
  plug().ModifyCurrentPreset("Edited");
  // No keeps the edited program, so reloading is asked and not forced.
  dlg().boxAnswers.push_back(kNO);
  options({File::kLoadStartupBank});
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), "Edited");
  // After the bank file is removed, Yes leads to the load-failure box, and the selection is kept
  // anyway.
  std::remove(bank.c_str());  // no longer loads
  dlg().boxAnswers.push_back(kYES);
  options({File::kLoadStartupBank});
  EXPECT_STREQ(plug().startupFxb.Get(), bank.c_str());  // stays selected

  const std::string unselectText = "The Startup Bank is:\n" + bank + "\n\nDo you really want to unselect it?";
  dlg().boxAnswers.push_back(kNO);
  options({File::kUnselectStartupBank});
  EXPECT_STREQ(plug().startupFxb.Get(), bank.c_str());
  dlg().boxAnswers.push_back(kYES);
  options({File::kUnselectStartupBank});
  // Unselecting clears the path and removes the File key from the INI.
  EXPECT_STREQ(plug().startupFxb.Get(), "");
  EXPECT_EQ(readFile(ini()).find("File="), std::string::npos) << readFile(ini());
  expectBoxes({{loadText, "Load Startup Bank", "YESNO"},
               {loadText, "Load Startup Bank", "YESNO"},
               kCannotLoad,
               {unselectText, "Unselect Startup Bank", "YESNO"},
               {unselectText, "Unselect Startup Bank", "YESNO"}});
}

TEST_F(ProgramEditor, DefaultProgramPathUsesAFolderChooserAndCreatesNoFile) {
  const std::string f = makeTempDir("deffolder");
  dlg().folders.push_back(f);
  // A folder chooser, not a file dialog, sets the program folder; it starts in HOME, the program
  // folder at first.
  options({File::kDefaultProgramPath});
  ASSERT_EQ(dlg().folderPrompts.size(), 1u);
  EXPECT_EQ(dlg().folderPrompts[0], home);
  EXPECT_TRUE(dlg().filePrompts.empty());
  EXPECT_STREQ(plug().programPath.Get(), f.c_str());
  EXPECT_NE(readFile(ini()).find("Path to Program Files=" + f), std::string::npos);
  // The next program dialog (cancelled) opens in the chosen folder.
  options({File::kLoadProgram});
  EXPECT_EQ(dlg().filePrompts[0].folder, f);
  // Cancelled, the chooser keeps the folder; it opened in f because that is now the program
  // folder.
  options({File::kDefaultProgramPath});  // cancelled: nothing changes
  EXPECT_EQ(dlg().folderPrompts[1], f);
  EXPECT_STREQ(plug().programPath.Get(), f.c_str());
  EXPECT_TRUE(dlg().boxes.empty());
}

TEST_F(ProgramEditor, ReloadAndSaveConfigurationAskWithTheIniPath) {
  const std::string reload = "The INI configuration file is:\n" + ini() + "\n\nDo you really want to reload it?";
  const std::string save = "The INI configuration file is:\n" + ini() + "\n\nDo you really want to overwrite it?";
  // Controller 7 is mapped to 78 so that its key shows in the file only after a confirmed save.
  plug().controllerMap.set(7, 78);
  dlg().boxAnswers.push_back(kNO);
  options({File::kSaveConfiguration});
  EXPECT_EQ(readFile(ini()).find("CC7"), std::string::npos);
  dlg().boxAnswers.push_back(kYES);
  options({File::kSaveConfiguration});
  EXPECT_NE(readFile(ini()).find("CC7=78"), std::string::npos);
  // With the file removed, reloading resets the mapping (get returns -1) and adds an OK box saying
  // the file is missing.
  std::remove(ini().c_str());
  dlg().boxAnswers.push_back(kYES);
  options({File::kReloadConfiguration});
  EXPECT_EQ(plug().controllerMap.get(7), -1);
  expectBoxes({{save, "Save Configuration", "YESNO"},
               {save, "Save Configuration", "YESNO"},
               {reload, "Reload Configuration", "YESNO"},
               {"The INI file does not exist.", "Problem with INI File", "OK"}});
}

TEST_F(ProgramEditor, UpdateCheckAnswersThroughTheEditorsBoxes) {
  // A port nobody listens on: the check's error box reaches the editor's dialogs.
  plug().updateService.versionServer = "http://127.0.0.1:9";
  plug().updateService.allowLoopbackHttp = true;
  plug().updateService.connectTimeoutMs = 500;
  plug().updateService.totalTimeoutMs = 1000;
  options({File::kGoOnline, 0});
  expectBoxes({{"An error occurred while contacting quorvelmusic.com.", "Check Online for Update", "OK"}});
}

TEST_F(ProgramEditor, WebSiteItemOpensTheSiteOnce) {
  const std::string dir = makeTempDir("url");
  const std::string log = dir + "/log", script = dir + "/launcher";
  // The launcher script appends each argument it gets on its own line, so the log shows how often
  // and with what it was run.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\n";
  ::chmod(script.c_str(), 0700);
  os::setURLLauncher(script.c_str());
  options({File::kGoOnline, 1});
  // The loop waits up to about two seconds for the launcher to write its log before checking it.
  for (int i = 0; i < 100 && readFile(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The launcher is reset so that later tests use the default again.
  os::setURLLauncher(nullptr);
  // Exactly one line means the site was opened once, with the site address as its only argument.
  EXPECT_EQ(readFile(log), "https://www.quorvelmusic.com/\n");
  EXPECT_TRUE(dlg().boxes.empty());
}

// ---- the commands through the real dialog program's arguments ----

// Boxes and file dialogs go through zenity as the X editor runs it (menus and text stay
// scripted); the program is a fake that logs its arguments and answers "status|output" lines.
class ThroughZenity : public testsupport::ScriptedDialogs {
 public:
  void ShowMessageBox(IGraphics& g, const char* text, const char* caption, EMsgBoxType type,
                      std::function<void(EMsgBoxResult)> done) override {
    real.ShowMessageBox(g, text, caption, type, std::move(done));
  }
  void PromptForFile(IGraphics& g, const std::string& fileName, const std::string& folder, EFileAction action,
                     const char* extensions, std::function<void(std::string)> done) override {
    real.PromptForFile(g, fileName, folder, action, extensions, std::move(done));
  }
  void PromptForDirectory(IGraphics& g, const std::string& folder, std::function<void(std::string)> done) override {
    real.PromptForDirectory(g, folder, std::move(done));
  }
  void Cancel() override { real.Cancel(); }
  // The host's run loop, until every dialog the command asks has been answered.
  void settle(IGraphics& g) {
    for (int i = 0; i < 10000 && g.IsDialogOpen(); ++i) {
      real.Poll(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  iplug::igraphics::ZenityDialogs real;
};

// A fake dialog program that logs each run's arguments and answers each run from the next line of
// the answers file.
class FakeZenity {
 public:
  FakeZenity() : dir(makeTempDir("zenity")), log(dir + "/log"), answers(dir + "/answers") {
    const std::string script = dir + "/zenity";
    // The script writes "CALL" and then each argument, each ending in a NUL; it counts its earlier
    // runs in the calls file, takes answer line n, prints the part after '|' if any, and exits
    // with the status before '|'.
    std::ofstream(script) << "#!/bin/sh\n"
                             "{ printf 'CALL\\0'; for a; do printf '%s\\0' \"$a\"; done; } >> '" << log << "'\n"
                             "n=$(grep -c . '" << dir << "/calls' 2>/dev/null || echo 0); n=$((n + 1)); echo x >> '" << dir << "/calls'\n"
                             "line=$(sed -n \"${n}p\" '" << answers << "')\n"
                             "out=${line#*|}; [ -n \"$out\" ] && printf '%s\\n' \"$out\"\n"
                             "exit ${line%%|*}\n";
    ::chmod(script.c_str(), 0700);
    // Creates the answers file empty, so the first run finds no line until answer adds one.
    std::ofstream(answers, std::ios::trunc);
    // The editor now runs this script in place of the dialog program; the destructor undoes it.
    zenity::setProgram(script.c_str());
  }
  ~FakeZenity() { zenity::setProgram(nullptr); }
  // Appends one "status|output" line; runs use the lines in order, one per run.
  void answer(const std::string& line) { std::ofstream(answers, std::ios::app) << line << "\n"; }
  // The argument vectors of every run so far.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    const std::string t = readFile(log);
    size_t i = 0;
    while (i < t.size()) {
      const size_t z = t.find('\0', i);
      if (z == std::string::npos) break;
      const std::string a = t.substr(i, z - i);
      if (a == "CALL") out.emplace_back();
      else if (!out.empty()) out.back().push_back(a);
      i = z + 1;
    }
    return out;
  }
  std::string dir, log, answers;
};

TEST_F(ProgramEditor, CommandsThroughTheDialogProgram) {
  ThroughZenity zd;
  // The editor's dialogs are swapped for the zenity-backed ones until the end of the test, where
  // the scripted ones are put back.
  e->g->SetDialogs(&zd);
  FakeZenity fake;
  using Args = std::vector<std::string>;
  const std::string out = makeTempDir("zout");

  // Save Program: the proposed name in the home folder, only .fxp offered; the name typed
  // without the extension gets it.
  plug().ModifyCurrentPreset("A/B: C?");
  // Status 0 and a path typed without the extension: the save must add .fxp.
  fake.answer("0|" + out + "/typed");
  zd.menuChoices.push_back({File::kSaveProgram});
  e->click(kOptionsX, kOptionsY);
  zd.settle(*e->g);
  EXPECT_TRUE(fileExists(out + "/typed.fxp"));

  // Paste, answered Yes.
  zd.menuChoices.push_back({File::kCopyProgram});
  e->click(kOptionsX, kOptionsY);
  zd.settle(*e->g);
  plug().changePreset(1);
  plug().ModifyCurrentPreset("Changed");
  // Status 0 with no output answers the paste question Yes, so program 1 takes the copied name.
  fake.answer("0|");
  zd.menuChoices.push_back({File::kPasteProgram});
  e->click(kOptionsX, kOptionsY);
  zd.settle(*e->g);
  EXPECT_EQ(name(1), "A/B: C?");

  // Save Window Size: the path box.
  fake.answer("0|");
  zd.menuChoices.push_back({File::kSaveWindowSize});
  e->click(kOptionsX, kOptionsY);
  zd.settle(*e->g);

  // The folder chooser, cancelled: opens where the program was saved; nothing changes.
  fake.answer("1|");
  zd.menuChoices.push_back({File::kDefaultProgramPath});
  e->click(kOptionsX, kOptionsY);
  zd.settle(*e->g);
  EXPECT_STREQ(plug().programPath.Get(), home.c_str());

  // Load Program with a file that is none: the failure box after the dialog.
  testsupport::writeBytes(out + "/junk.fxp", {'C', 'c', 'n', 'K'});
  // Two answers: the file dialog's choice and then the acknowledgement of the failure box.
  fake.answer("0|" + out + "/junk.fxp");
  fake.answer("0|");
  zd.menuChoices.push_back({File::kLoadProgram});
  e->click(kOptionsX, kOptionsY);
  zd.settle(*e->g);

  // Six runs for five commands, since the copy runs none: the save dialog gets the overwrite
  // check, the proposed name in HOME and a filter for both cases of the extension; the question
  // gets Yes and No labels; both later dialogs start in the folder of the save, written with a
  // trailing slash.
  const std::vector<Args> want = {
      {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + home + "/A_B_ C_", "--file-filter=*.fxp *.FXP"},
      {"--question", "--no-markup", "--no-wrap", "--title=Paste Program",
       "--text=Do you really want to overwrite the current program?", "--ok-label=Yes", "--cancel-label=No"},
      {"--info", "--no-markup", "--no-wrap", "--title=Save Window Size",
       "--text=The current window size was saved to the INI configuration file:\n" + ini()},
      {"--file-selection", "--directory", "--filename=" + out + "/"},
      {"--file-selection", "--filename=" + out + "/", "--file-filter=*.fxp *.FXP"},
      {"--info", "--no-markup", "--no-wrap", "--title=Error", "--text=Cannot load file!"},
  };
  EXPECT_EQ(fake.calls(), want);
  e->g->SetDialogs(&e->dialogs);
}

// ---- the program display ----

// The display shows a name's first 32 characters, a menu item the first 28 after "%02u: ":
// characters (code points), never bytes, and always whole ones.
TEST_F(ProgramEditor, DisplayAndMenuCountCharactersNotBytes) {
  // shown is the display text and inMenu the part of the menu item after "NN: ".
  struct Case {
    const char* what;
    std::string name, shown, inMenu;
  };
  // Two code points for one visible letter, so a cut by code points can keep the e and drop its
  // mark.
  const std::string combining = "e\xcc\x81";  // e and U+0301: two characters
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  // For example 33 ASCII characters show 32 and give 28 in the menu, while the 24-character name
  // is under both limits and shows whole; 40 emoji show 6×5+2 and give 5×5+3 in the menu.
  const Case cases[] = {
      {"ASCII, 31", std::string(30, 'a') + "b", std::string(30, 'a') + "b", std::string(28, 'a')},
      {"ASCII, 32", "0123456789abcdefghijABCDEFGHIJ01", "0123456789abcdefghijABCDEFGHIJ01", "0123456789abcdefghijABCDEFGH"},
      {"ASCII, 33", "0123456789abcdefghijABCDEFGHIJ012", "0123456789abcdefghijABCDEFGHIJ01", "0123456789abcdefghijABCDEFGH"},
      {"accented, 45", "Pâte brisée Größe à la française, très légère", "Pâte brisée Größe à la française",
       "Pâte brisée Größe à la franç"},
      {"24 characters in 39 bytes", "Pâte brisée 東京の夜 🎹 Größe", "Pâte brisée 東京の夜 🎹 Größe",
       "Pâte brisée 東京の夜 🎹 Größe"},
      {"CJK, 34", "東京の夜明けと静かな雨の音が響く街並みを歩く旅人の歌声が遠くまで届く",
       "東京の夜明けと静かな雨の音が響く街並みを歩く旅人の歌声が遠くまで", "東京の夜明けと静かな雨の音が響く街並みを歩く旅人の歌声が"},
      {"emoji, 40", times("🎹🎸🥁🎺🎻", 8), times("🎹🎸🥁🎺🎻", 6) + "🎹🎸", times("🎹🎸🥁🎺🎻", 5) + "🎹🎸🥁"},
      {"combining marks, 40", times(combining, 20), times(combining, 16), times(combining, 14)},
  };
  // The cast checks that control 3 is the program display before its texts are read.
  auto* display = dynamic_cast<IQVPresetMenu*>(e->control(3));
  ASSERT_NE(display, nullptr);
  char num[4];
  // The number shown is the current program index in two digits, the same text that begins each
  // menu item.
  std::snprintf(num, sizeof num, "%02d", plug().GetCurrentPresetIdx());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plug().ModifyCurrentPreset(c.name.c_str());
    ASSERT_EQ(name(plug().GetCurrentPresetIdx()), c.name) << "stored whole";
    // Marking every control dirty before drawing makes the display take the new name.
    e->g->SetAllControlsDirty();
    e->draw();
    EXPECT_EQ(display->getNameText(), c.shown);
    EXPECT_EQ(CountCharacters(display->getNameText()), std::min<size_t>(CountCharacters(c.name), 32));
    EXPECT_TRUE(IsValidUTF8(display->getNameText()));
    EXPECT_EQ(display->getNumberText(), num);
    e->click(kNumberX, kNumberY);
    // The program menu has one submenu per 16 programs, so the index divided by 16 picks the
    // submenu and the remainder picks the item.
    IPopupMenu* sub = dlg().menus.back().menu->GetItem(plug().GetCurrentPresetIdx() / 16)->GetSubmenu();
    const std::string item = sub->GetItemText(plug().GetCurrentPresetIdx() % 16);
    EXPECT_EQ(item, std::string(num) + ": " + c.inMenu);
    // Four characters of "NN: " plus at most 28 of the name keep an item within 32 characters.
    EXPECT_LE(CountCharacters(item), 32u);
    EXPECT_TRUE(IsValidUTF8(item));
  }
  // "a", a stray byte and a cut-off lead byte count as three characters, one each.
  EXPECT_EQ(CountCharacters("a\xff\xc3"), 3u) << "an invalid byte counts as one character";
  // Taking one character returns all four bytes of a four-byte sequence, not its first byte.
  EXPECT_EQ(FirstCharacters("\xf0\x9f\x8e\xb9z", 1), "\xf0\x9f\x8e\xb9");
}

TEST_F(ProgramEditor, StoredNamesKeepWholeCharacters) {
  // A stored name keeps at most 255 bytes, never half a character.
  plug().ModifyCurrentPreset((std::string(254, 'y') + "\xc3\xa9").c_str());
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), std::string(254, 'y'));
  // 253 plus two bytes makes exactly 255 and fits, so only the final byte is dropped.
  plug().ModifyCurrentPreset((std::string(253, 'y') + "\xc3\xa9" + "z").c_str());
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), std::string(253, 'y') + "\xc3\xa9");
}

// Pixels in the name rectangle that differ from the picture without a name.
int namePixelsDrawn(EditorFixture& e, const std::vector<IColor>& blank) {
  // Samples every second design unit over 190 columns and 16 rows inside the name entry's bounds,
  // in the same order as namePixels, so k indexes the matching blank pixel.
  int n = 0, k = 0;
  for (float y = 1417; y < 1449; y += 2)
    for (float x = 1334; x < 1714; x += 2) n += e.pixel(x, y) != blank[static_cast<size_t>(k++)];
  return n;
}

std::vector<IColor> namePixels(EditorFixture& e) {
  std::vector<IColor> v;
  for (float y = 1417; y < 1449; y += 2)
    for (float x = 1334; x < 1714; x += 2) v.push_back(e.pixel(x, y));
  return v;
}

TEST_F(ProgramEditor, InvalidUTF8NamesDrawAndLaterDrawingStillWorks) {
  // An empty name gives the picture the later names are compared against.
  plug().ModifyCurrentPreset("");
  e->g->DrawAll();
  const std::vector<IColor> blank = namePixels(*e);
  // A name made of invalid sequences still draws something, and the display's text is valid UTF-8.
  plug().ModifyCurrentPreset("Bad\xff\xfe\x01\xc3(\xed\xa0\x80");
  e->g->DrawAll();
  EXPECT_GT(namePixelsDrawn(*e, blank), 0);
  auto* display = dynamic_cast<IQVPresetMenu*>(e->control(3));
  EXPECT_TRUE(IsValidUTF8(display->getNameText()));
  // The menu items are valid text too.
  e->click(kNumberX, kNumberY);
  IPopupMenu* sub = dlg().menus.back().menu->GetItem(plug().GetCurrentPresetIdx() / 16)->GetSubmenu();
  EXPECT_TRUE(IsValidUTF8(sub->GetItemText(plug().GetCurrentPresetIdx() % 16)));
  // Drawing a good name after the bad one still changes pixels, so the invalid name left the
  // drawing working.
  plug().ModifyCurrentPreset("Good");
  e->g->DrawAll();
  EXPECT_GT(namePixelsDrawn(*e, blank), 0);
}

TEST_F(ProgramEditor, ProgramButtonsWrapAndMenuTicksAndChooses) {
  plug().changePreset(0);
  // The buttons wrap over 64 programs: down from 0 goes to 63, up from 63 to 0.
  e->click(kDownX, kDownY);
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 63);
  e->click(kUpX, kUpY);
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 0);
  e->click(kUpX, kUpY);
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 1);
  plug().changePreset(62);
  e->click(kUpX, kUpY);
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 63);
  e->click(kDownX, kDownY);
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 62);

  plug().changePreset(20);
  // Submenu 2 covers 32 to 47, so its item 3 chooses program 32 + 3 = 35.
  dlg().menuChoices.push_back({2, 3});  // "32 - 47", item 3
  e->click(kNumberX, kNumberY);
  const auto& shown = dlg().menus.back();
  EXPECT_EQ(shown.items, (std::vector<std::string>{"00 - 15", "16 - 31", "32 - 47", "48 - 63"}));
  // The menu was built while program 20 was current, so its tick is item 4 of submenu 1 and no
  // other item of any submenu is ticked.
  IPopupMenu* sub = shown.menu->GetItem(1)->GetSubmenu();
  ASSERT_EQ(sub->NItems(), 16);
  EXPECT_EQ(std::string(sub->GetItemText(4)), "20: " + FirstCharacters(SanitizeLineText(name(20)), 28));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(sub->IsItemChecked(i), i == 4) << i;
  for (int k : {0, 2, 3})
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(shown.menu->GetItem(k)->GetSubmenu()->IsItemChecked(i));
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 35);
  // A dismissed menu changes nothing.
  e->click(kNumberX, kNumberY);
  EXPECT_EQ(plug().GetCurrentPresetIdx(), 35);
}

TEST_F(ProgramEditor, RenameByModalEntry) {
  plug().ModifyCurrentPreset("Old Name");
  dlg().textEntries.push_back(std::string("New Name"));
  e->click(kNameX, kNameY);
  ASSERT_EQ(dlg().entries.size(), 1u);
  EXPECT_EQ(dlg().entries[0].text, "Old Name");
  // The entry starts with the current name, limits input to 253 and covers the name's rectangle.
  EXPECT_EQ(dlg().entries[0].maxLength, 253);
  EXPECT_EQ(dlg().entries[0].bounds, IRECT(1332, 1415, 1716, 1451));
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), "New Name");
  // A cancelled entry and an empty entry both leave the name as it was.
  dlg().textEntries.push_back(std::nullopt);  // cancelled
  e->click(kNameX, kNameY);
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), "New Name");
  dlg().textEntries.push_back(std::string(""));  // empty: the name stays
  e->click(kNameX, kNameY);
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), "New Name");
  // A right click on the name opens the entry too.
  dlg().textEntries.push_back(std::string("Right"));
  e->rightClick(kNameX, kNameY);
  EXPECT_EQ(name(plug().GetCurrentPresetIdx()), "Right");
}

TEST_F(ProgramEditor, PasteButtonFollowsTheClipboardAndReleasesAfterTheQuestion) {
  // Control 10 must be the paste button; its picture shows whether the clipboard holds anything.
  auto* paste = dynamic_cast<IQVUtilityKick*>(e->control(10));
  ASSERT_NE(paste, nullptr);
  e->draw();
  EXPECT_EQ(paste->GetBitmap().GetResourceName(), "button_white_off.png");
  // Empty clipboard: pressed shows pressed, nothing asked.
  e->g->OnMouseDown(kPasteX, kPasteY, IMouseMod(true));
  EXPECT_EQ(paste->GetValue(), 1.0);
  e->g->OnMouseUp(kPasteX, kPasteY, IMouseMod(true));
  EXPECT_EQ(paste->GetValue(), 0.0);
  EXPECT_TRUE(dlg().boxes.empty());

  e->click(kCopyX, kCopyY);
  // Idle is run before drawing because the picture follows the clipboard only after that.
  e->idle();
  e->draw();
  EXPECT_EQ(paste->GetBitmap().GetResourceName(), "button_white_on.png");
  // After the question the button is released though the mouse is still down.
  dlg().boxAnswers.push_back(kNO);
  // With something copied, the question is asked on the press, and the button is already released
  // while the mouse is still down.
  e->g->OnMouseDown(kPasteX, kPasteY, IMouseMod(true));
  EXPECT_EQ(dlg().boxes.size(), 1u);
  EXPECT_EQ(paste->GetValue(), 0.0);
  e->g->OnMouseUp(kPasteX, kPasteY, IMouseMod(true));
  // The init button, control 11, behaves the same and asks its own question.
  auto* init = dynamic_cast<IQVUtilityKick*>(e->control(11));
  dlg().boxAnswers.push_back(kNO);
  e->g->OnMouseDown(kInitX, kInitY, IMouseMod(true));
  EXPECT_EQ(init->GetValue(), 0.0);
  e->g->OnMouseUp(kInitX, kInitY, IMouseMod(true));
  EXPECT_EQ(dlg().boxes.back().caption, "Initialize Program");
}

TEST_F(ProgramEditor, WaveTableButtonsStepTheirOscillator) {
  // Parameter indices paired with the three oscillators, whose up and down tags step by 3 from the
  // first oscillator's.
  const int params[3] = {11, 30, 50};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    int upRow = -1, downRow = -1;
    for (int i = 0; i < layout::kNumRows; ++i) {
      if (layout::kRows[i].id == layout::kCtrlTagWaveUp1 - 3 * k) upRow = i;
      if (layout::kRows[i].id == layout::kCtrlTagWaveDown1 - 3 * k) downRow = i;
    }
    ASSERT_GE(upRow, 0);
    const auto up = layout::rowBounds(layout::kRows[upRow]);
    const auto down = layout::rowBounds(layout::kRows[downRow]);
    const double before = plug().GetParam(params[k])->Value();
    // Clicking the centre of the up row must change the parameter, and then the down row must
    // bring it back to the value before.
    e->click((up.L + up.R) / 2, (up.T + up.B) / 2);
    const double after = plug().GetParam(params[k])->Value();
    EXPECT_NE(after, before);
    e->click((down.L + down.R) / 2, (down.T + down.B) / 2);
    EXPECT_EQ(plug().GetParam(params[k])->Value(), before);
  }
}

}  // namespace

// ---- dialogs answer later ----

// While a question waits for its answer the editor takes no press (the release of the press
// that asked still reaches its button), the command goes on only with the answer, and each step
// of a command asks after the answer of the step before.
TEST_F(ProgramEditor, AQuestionWaitsForItsAnswerAndTheEditorTakesNoPressMeanwhile) {
  // With holdAnswers set, queued answers wait until answerHeld delivers them, so the test can act
  // while a question is open.
  dlg().holdAnswers = true;
  plug().ModifyCurrentPreset("Kept");
  dlg().boxAnswers.push_back(kYES);
  e->click(kInitX, kInitY);
  ASSERT_EQ(dlg().boxes.size(), 1u);
  EXPECT_TRUE(e->g->IsDialogOpen());
  // The press that asked no longer holds the mouse capture, though the box is still open.
  EXPECT_EQ(e->g->GetCapturedControl(), nullptr) << "the press that asked was released";
  EXPECT_EQ(name(0), "Kept");
  const double chorus = plug().GetParam(87)->Value();
  // A click, a wheel turn, a copy and the options hot spot while the question is open must all be
  // ignored: parameter 87 is unchanged and no menu is built.
  e->click(e->control(114)->GetRECT().MW(), e->control(114)->GetRECT().MH());
  e->wheel(e->control(93)->GetRECT().MW(), e->control(93)->GetRECT().MH(), 5.f);
  e->click(kCopyX, kCopyY);
  e->click(kOptionsX, kOptionsY);
  EXPECT_EQ(plug().GetParam(87)->Value(), chorus);
  EXPECT_EQ(dlg().menus.size(), 0u);
  EXPECT_EQ(dlg().boxes.size(), 1u);
  // Delivering the held Yes closes the dialog and only then initializes the program.
  EXPECT_TRUE(dlg().answerHeld());
  EXPECT_FALSE(e->g->IsDialogOpen());
  EXPECT_NE(name(0), "Kept") << "Yes initialized the program";
  e->click(e->control(114)->GetRECT().MW(), e->control(114)->GetRECT().MH());
  EXPECT_NE(plug().GetParam(87)->Value(), chorus) << "the editor takes presses again";

  // Save Program onto an existing file: the file dialog, then the replace question, then the
  // file is written, each after the answer before.
  const std::string out = makeTempDir("held");
  // An existing file makes the save ask whether to replace it.
  testsupport::writeBytes(out + "/x.fxp", {'o', 'l', 'd'});
  dlg().files.push_back(out + "/x");
  dlg().boxAnswers.push_back(kYES);
  options({File::kSaveProgram});
  // Only the file dialog has been asked so far; the one box is still the earlier init question.
  EXPECT_EQ(dlg().filePrompts.size(), 1u);
  EXPECT_EQ(dlg().boxes.size(), 1u);
  // The first delivered answer is the file dialog's, which leads to the replace question; the file
  // stays old until the second answer, Yes.
  EXPECT_TRUE(dlg().answerHeld());
  ASSERT_EQ(dlg().boxes.size(), 2u);
  EXPECT_EQ(dlg().boxes[1].caption, "Save Program");
  EXPECT_EQ(readFile(out + "/x.fxp"), "old");
  EXPECT_TRUE(dlg().answerHeld());
  EXPECT_NE(readFile(out + "/x.fxp"), "old");
  EXPECT_FALSE(e->g->IsDialogOpen());
}

// Closing the editor while a question is open ends the question; its answer runs nothing.
TEST_F(ProgramEditor, ClosingTheEditorEndsAnOpenQuestion) {
  dlg().holdAnswers = true;
  plug().ModifyCurrentPreset("Kept");
  dlg().boxAnswers.push_back(kYES);
  e->click(kInitX, kInitY);
  // Exactly one answer waits; the callback is copied so it can be run after the editor has closed.
  ASSERT_EQ(dlg().held.size(), 1u);
  std::function<void()> late = dlg().held.front();
  const int cancelledBefore = dlg().cancelled;
  // Closing calls Cancel once and drops the held answer.
  e->close();
  EXPECT_EQ(dlg().cancelled, cancelledBefore + 1);
  EXPECT_TRUE(dlg().held.empty());
  // Running the answer anyway must not initialize the program.
  late();  // an answer that comes anyway
  EXPECT_EQ(name(0), "Kept");
}

namespace {
// A zenity that takes its time: notes its pid, answers Yes after the given seconds and notes
// that it did.
struct SlowZenity {
  // The script writes its pid, sleeps the given seconds, logs that it answered and exits 0, which
  // the dialog takes as Yes.
  explicit SlowZenity(const char* seconds) : dir(makeTempDir("slowzenity")) {
    const std::string script = dir + "/zenity";
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << dir << "/pid'\nsleep " << seconds
                          << "\necho answered >> '" << dir << "/log'\nexit 0\n";
    ::chmod(script.c_str(), 0700);
    zenity::setProgram(script.c_str());
  }
  ~SlowZenity() { zenity::setProgram(nullptr); }
  int pid() const {
    // Waits up to about 2.5 seconds for a pid line ending in a newline, so a half-written pid is
    // never parsed; gives -1 if none appears.
    for (int i = 0; i < 500; ++i) {
      const std::string p = readFile(dir + "/pid");
      if (!p.empty() && p.back() == '\n') return std::atoi(p.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  bool answered() const { return !readFile(dir + "/log").empty(); }
  std::string dir;
};
}  // namespace

// The real dialog program, answered after a while: a run loop of the host's kind (a timer and the
// dialog's descriptor) goes on meanwhile, and the answer carries the command on.
TEST_F(ProgramEditor, TheHostsLoopRunsWhileTheDialogProgramTakesItsTime) {
  SlowZenity slow("0.5");
  ZenityDialogs zd;
  int watched = -1;
  // onWatch reports the descriptor the dialog wants watched, and -1 once it no longer needs it.
  zd.onWatch = [&](int fd) { watched = fd; };
  e->g->SetDialogs(&zd);
  plug().ModifyCurrentPreset("Kept");
  e->click(kInitX, kInitY);
  ASSERT_TRUE(e->g->IsDialogOpen());
  ASSERT_GE(watched, 0);
  int ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  // A host-like loop for at most 20 seconds: it waits on the descriptor with a 10 ms timeout, or
  // only the timeout when none is watched.
  while (e->g->IsDialogOpen() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    pollfd p{watched, POLLIN, 0};
    ::poll(watched >= 0 ? &p : nullptr, watched >= 0 ? 1 : 0, 10);  // the descriptor or the 10 ms timer
    // A readable or hung-up descriptor gets Poll(false); every pass also ticks the timer with
    // Poll(true).
    if (watched >= 0 && (p.revents & (POLLIN | POLLHUP))) zd.Poll(false);
    ++ticks;
    zd.Poll(true);
    // After five ticks, about 50 ms, the script is still sleeping, so the program is not yet
    // initialized.
    if (ticks == 5) EXPECT_EQ(name(0), "Kept");
  }
  EXPECT_FALSE(e->g->IsDialogOpen());
  // A 0.5 s answer over ticks of about 10 ms must leave many passes, which shows the loop kept
  // running.
  EXPECT_GT(ticks, 10) << "the loop ran while the dialog was open";
  EXPECT_EQ(watched, -1) << "the descriptor is no longer watched";
  EXPECT_NE(name(0), "Kept") << "the answer Yes initialized the program";
  e->g->SetDialogs(&e->dialogs);
}

TEST_F(ProgramEditor, ClosingTheEditorEndsTheDialogProgram) {
  SlowZenity slow("2");
  // Owned separately so that it outlives the editor's close and is destroyed only after it.
  auto zd = std::make_unique<ZenityDialogs>();
  e->g->SetDialogs(zd.get());
  plug().ModifyCurrentPreset("Kept");
  e->click(kInitX, kInitY);
  ASSERT_TRUE(e->g->IsDialogOpen());
  const int pid = slow.pid();
  ASSERT_GT(pid, 0);
  e->close();  // the editor ends the dialog; its dialogue object goes after it
  zd.reset();
  // kill with signal 0 fails once the process is gone; a child that ended but was not reaped would
  // still exist.
  EXPECT_NE(::kill(pid, 0), 0) << "the dialog program was ended and reaped";
  // Waiting past the script's two-second sleep shows that it never answered and that the program
  // kept its name.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(slow.answered());
  EXPECT_EQ(name(0), "Kept");
}
