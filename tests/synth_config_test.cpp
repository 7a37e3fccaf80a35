/*
 * Tests reading and writing Synth's INI settings file, which openConfig places in a QuorvelMusic
 * subfolder of the music folder it is given. Every test except the last calls openConfig first, so
 * iniPath is set and the file loaded before loadConfig, saveConfig or the other setters touch it.
 * Each test gets two fresh temporary folders, one as the music folder and one as the home, so runs
 * never share a file. The tests then write INI text by hand, reload it, and compare the Synth
 * fields or the exact file text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "synth.h"
#include "wdl/privateprofile.h"
#include "support/files.h"

namespace {

using testsupport::makeTempDir;
using testsupport::readFile;

// Holds a fresh Synth and the two per-test folders; SetUp runs before every test body, so each
// test starts with no INI file.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    music = makeTempDir("cfg");
    home = makeTempDir("cfg");
  }
  std::string ini() const { return music + "/QuorvelMusic/velkaris.ini"; }
  // The stream is a temporary, so it is closed and flushed at the end of the statement; the
  // following loadConfig sees the whole text, which replaces the old file.
  void writeIni(const std::string& text) { std::ofstream(ini()) << text; }
  std::string music, home;
  Synth synth;
};

// With no file anywhere, the folder and a zero-length file are created, the program folder falls
// back to the home, the scale is 0.5 and controller 7 is unbound (-1).
TEST_F(Config, FirstRunCreatesFolderAndEmptyFileWithDefaults) {
  synth.openConfig(music.c_str(), home.c_str());
  EXPECT_EQ(synth.iniPath.str(), ini());
  struct stat st;
  ASSERT_EQ(stat(ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(synth.programPath.str(), home);
  EXPECT_FLOAT_EQ(synth.editorScale.load(), 0.5f);
  EXPECT_FALSE(synth.midiThru);
  EXPECT_EQ(synth.controllerMap.get(7), -1);
  EXPECT_EQ(synth.loadConfig(), Synth::kResultOK);
}

// A file in the home's Library/Application Support/QuorvelMusic is copied byte for byte, including
// the trailing non-text byte, and then read, so CC7 ends up bound to 78.
TEST_F(Config, FirstRunCopiesTheLegacyFile) {
  const std::string legacyDir = home + "/Library/Application Support/QuorvelMusic";
  ASSERT_EQ(system(("mkdir -p '" + legacyDir + "'").c_str()), 0);
  std::ofstream(legacyDir + "/velkaris.ini", std::ios::binary) << "[MIDI Control]\nCC7=78\n\xff";
  synth.openConfig(music.c_str(), home.c_str());
  EXPECT_EQ(readFile(ini()), "[MIDI Control]\nCC7=78\n\xff");
  EXPECT_EQ(synth.controllerMap.get(7), 78);
}

struct BindingCase {
  const char* value;
  int expected;
};

TEST_F(Config, ControllerValuesParse) {
  synth.openConfig(music.c_str(), home.c_str());
  // Leading digits are taken and the rest ignored ("12abc" gives 12); non-numeric text gives -1;
  // 4294967297 is 2^32 + 1 and wraps to 1 in 32 bits.
  const BindingCase cases[] = {{"0", 0}, {"00", 0}, {"-1", -1}, {"x", -1}, {"abc", -1},
                               {"12abc", 12}, {"-5", -5}, {"999", 999}, {"4294967297", 1}};
  for (const auto& c : cases) {
    // Rebinding to 33 before each case shows that a result of -1 or 0 was written by the load, not
    // left over from the previous case.
    synth.controllerMap.set(7, 33);
    writeIni(std::string("[MIDI Control]\nCC7=") + c.value + "\n");
    synth.loadConfig();
    EXPECT_EQ(synth.controllerMap.get(7), c.expected) << c.value;
  }
  // An empty value leaves the binding; a missing key unbinds.
  synth.controllerMap.set(7, 33);
  writeIni("[MIDI Control]\nCC7=\n");
  synth.loadConfig();
  EXPECT_EQ(synth.controllerMap.get(7), 33);
  writeIni("[MIDI Control]\n");
  synth.loadConfig();
  EXPECT_EQ(synth.controllerMap.get(7), -1);
}

TEST_F(Config, FlagsAndScaleParse) {
  synth.openConfig(music.c_str(), home.c_str());
  synth.midiThru = true;
  writeIni("[Editor]\nScale=\n");  // no MIDI Global section: flags as they were; empty scale unchanged
  synth.loadConfig();
  EXPECT_TRUE(synth.midiThru);
  EXPECT_FLOAT_EQ(synth.editorScale.load(), 0.5f);
  // Only "true" in lower case turns a flag on, with trailing space tolerated; "TRUE", "yes" and
  // "truex" all turn it off.
  struct FlagCase {
    const char* text;
    bool on;
  } flags[] = {{"true", true}, {"TRUE", false}, {"yes", false}, {"true ", true}, {"truex", false}};
  for (const auto& f : flags) {
    writeIni(std::string("[MIDI Global]\nMIDI Thru=") + f.text + "\nIgnore Program Change=" + f.text + "\n");
    synth.loadConfig();
    EXPECT_EQ(synth.midiThru.load(), f.on) << f.text;
    EXPECT_EQ(synth.ignoreProgramChange.load(), f.on) << f.text;
  }
  // Zero, negative, nan, inf and non-numeric scales leave the value as it was; others are clamped
  // to 0.25 .. 2.0, so 0.1 gives 0.25 and 9 gives 2.0.
  struct ScaleCase {
    const char* text;
    float scale;
  } scales[] = {{"0", 0.5f}, {"-1", 0.5f}, {"nan", 0.5f}, {"inf", 0.5f}, {"abc", 0.5f},
                {"1.5", 1.5f}, {"0.1", 0.25f}, {"9", 2.0f}, {"0.707107", 0.707107f}};
  for (const auto& s : scales) {
    synth.editorScale = 0.5f;
    writeIni(std::string("[Editor]\nScale=") + s.text + "\n");
    synth.loadConfig();
    EXPECT_FLOAT_EQ(synth.editorScale.load(), s.scale) << s.text;
  }
}

TEST_F(Config, FullSaveAndReload) {
  synth.openConfig(music.c_str(), home.c_str());
  synth.startupFxb.Set("/banks/mine.fxb");
  synth.editorScale = 1.0f;
  synth.midiThru = true;
  synth.controllerMap.set(7, 78);
  synth.controllerMap.set(10, 0);
  synth.controllerMap.set(11, 999);
  // Saving everything (-1) writes the four sections in this order, the scale with six decimals,
  // and only the bound controllers.
  ASSERT_EQ(synth.saveConfig(-1), Synth::kResultOK);
  EXPECT_EQ(readFile(ini()),
            "[Startup Bank]\nFile=/banks/mine.fxb\n\n[Editor]\nScale=1.000000\n\n"
            "[MIDI Global]\nMIDI Thru=true\nIgnore Program Change=false\n\n"
            "[MIDI Control]\nCC7=78\nCC10=0\nCC11=999\n\n");

  // A second Synth reading the same file recovers every value; controller 12 was never bound and
  // stays -1.
  Synth other;
  other.openConfig(music.c_str(), home.c_str());
  EXPECT_EQ(other.startupFxb.str(), "/banks/mine.fxb");
  EXPECT_FLOAT_EQ(other.editorScale.load(), 1.0f);
  EXPECT_TRUE(other.midiThru);
  EXPECT_FALSE(other.ignoreProgramChange);
  EXPECT_EQ(other.controllerMap.get(7), 78);
  EXPECT_EQ(other.controllerMap.get(10), 0);
  EXPECT_EQ(other.controllerMap.get(11), 999);
  EXPECT_EQ(other.controllerMap.get(12), -1);
}

// A save for one setting keeps the hand-written sections as they are and appends the missing ones
// after them.
TEST_F(Config, PartialSavesTouchOnlyTheirKeys) {
  synth.openConfig(music.c_str(), home.c_str());
  writeIni("[MIDI Global]\nMIDI Thru=true\n\n[MIDI Control]\nCC1=5\n");
  synth.editorScale = 0.25f;
  ASSERT_EQ(synth.saveConfig(Synth::kSaveWindowSize), Synth::kResultOK);
  EXPECT_EQ(readFile(ini()),
            "[MIDI Global]\nMIDI Thru=true\n\n[MIDI Control]\nCC1=5\n\n"
            "[Startup Bank]\nFile=\n\n[Editor]\nScale=0.250000\n\n");
  synth.ignoreProgramChange = true;
  // Saving only the program-change flag leaves the MIDI Thru written by hand, so the second Synth
  // sees both flags on.
  ASSERT_EQ(synth.saveConfig(Synth::kIgnoreProgramChange), Synth::kResultOK);
  Synth other;
  other.openConfig(music.c_str(), home.c_str());
  EXPECT_TRUE(other.midiThru);
  EXPECT_TRUE(other.ignoreProgramChange);
}

// setStartupFxb writes the file at once; unsetStartupFxb clears the path and removes the key,
// leaving the section header.
TEST_F(Config, StartupBankAndProgramPath) {
  synth.openConfig(music.c_str(), home.c_str());
  EXPECT_EQ(synth.setStartupFxb("/a/b.fxb"), Synth::kResultOK);
  EXPECT_EQ(readFile(ini()), "[Startup Bank]\nFile=/a/b.fxb\n\n");
  synth.unsetStartupFxb();
  EXPECT_EQ(synth.startupFxb.str(), "");
  EXPECT_EQ(readFile(ini()), "[Startup Bank]\n\n");
  // A long program folder comes back whole.
  WDL_String longPath(("/" + std::string(300, 'p')).c_str());
  EXPECT_TRUE(synth.storeProgramPath(&longPath));
  Synth other;
  other.openConfig(music.c_str(), home.c_str());
  EXPECT_EQ(other.programPath.str(), longPath.str());
}

// With the file gone, loadConfig reports kResultNoIniFile and clears the startup bank and the
// bindings, while the flags, scale and program folder keep their values.
TEST_F(Config, MissingFileOnReload) {
  synth.openConfig(music.c_str(), home.c_str());
  synth.startupFxb.Set("/x.fxb");
  synth.controllerMap.set(3, 4);
  synth.midiThru = true;
  synth.editorScale = 1.0f;
  synth.programPath.Set("/progs");
  remove(ini().c_str());
  EXPECT_EQ(synth.loadConfig(), Synth::kResultNoIniFile);
  EXPECT_EQ(synth.startupFxb.str(), "");
  EXPECT_EQ(synth.controllerMap.get(3), -1);
  EXPECT_TRUE(synth.midiThru);
  EXPECT_FLOAT_EQ(synth.editorScale.load(), 1.0f);
  EXPECT_EQ(synth.programPath.str(), "/progs");
}

// No openConfig here: iniPath points into a folder that does not exist, so both saves report
// kResultSaveFailed, and storeProgramPath with a null path returns false.
TEST_F(Config, FailedWritesAreReported) {
  synth.iniPath.Set("/nonexistent-folder/velkaris.ini");
  EXPECT_EQ(synth.saveConfig(-1), Synth::kResultSaveFailed);
  EXPECT_EQ(synth.setStartupFxb("/a.fxb"), Synth::kResultSaveFailed);
  EXPECT_FALSE(synth.storeProgramPath(nullptr));
}

}  // namespace
