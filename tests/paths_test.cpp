/*
 * Checks where the shared music folder is found: the fixture points HOME at a fresh temporary
 * folder and clears XDG_CONFIG_HOME, so the lookup reads only the user-dirs.dirs that writeDirs
 * puts under $HOME/.config, and TearDown puts HOME back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "iplug/IPlugPaths.h"
#include "support/files.h"

namespace {

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testsupport::makeTempDir("home");
    savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override { setenv("HOME", savedHome.c_str(), 1); }
  void writeDirs(const std::string& text) {
    std::string dir = home + "/.config";
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/user-dirs.dirs") << text;
  }
  std::string music() {
    WDL_String p;
    iplug::SharedMusicPath(p);
    return p.Get();
  }
  std::string home, savedHome;
};

TEST_F(Paths, MusicFolderFromUserDirs) {
  EXPECT_EQ(music(), home + "/Music");  // no user-dirs.dirs
  writeDirs("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  EXPECT_EQ(music(), home + "/Musik");
  // Each writeDirs truncates and rewrites the whole file, so the earlier Musik entry is gone here.
  writeDirs("XDG_MUSIC_DIR=\"/srv/music\"\n");
  EXPECT_EQ(music(), "/srv/music");
  writeDirs("XDG_MUSIC_DIR=\"relative\"\n");  // not allowed: fall back
  EXPECT_EQ(music(), home + "/Music");
}

}  // namespace
