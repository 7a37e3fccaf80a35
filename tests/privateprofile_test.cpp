/*
 * Exercises the private-profile functions against temporary INI files: lookups ignore case and
 * surrounding blanks, the first duplicate key wins, writes keep other sections, a failed write
 * leaves the file unchanged, a batch holds its writes until commit, and concurrent threads or
 * processes lose no keys. Each test gets its own fresh folder, and get reads through a 256-byte
 * buffer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "wdl/privateprofile.h"
#include "support/files.h"

namespace {

using testsupport::makeTempDir;
using testsupport::readFile;

// Key names built with snprintf (GCC 12 warns falsely on literal + std::string).
std::string keyName(const char* prefix, int i, int j = -1) {
  // 64 bytes hold every prefix used here plus two ints, and snprintf cuts rather than overruns if
  // they did not.
  char b[64];
  if (j < 0)
    std::snprintf(b, sizeof b, "%s%d", prefix, i);
  else
    std::snprintf(b, sizeof b, "%s%d_%d", prefix, i, j);
  return b;
}

std::string get(const char* sec, const char* key, const char* def, const std::string& file, int size = 256) {
  // Callers keep size at or below 256, the length of buf.
  char buf[256];
  GetPrivateProfileString(sec, key, def, buf, size, file.c_str());
  return buf;
}

class PrivateProfile : public ::testing::Test {
 protected:
  void SetUp() override { file = makeTempDir("pp") + "/test.ini"; }
  void write(const char* text) { std::ofstream(file) << text; }
  std::string file;
};

TEST_F(PrivateProfile, ReadsWithWindowsSemantics) {
  // Blanks around the header, key and value, a lowercase duplicate of CC7 and a line starting with
  // ';' set up the checks below.
  write("  [MIDI Global]  \n MIDI Thru =  true  \n\n[midi control]\nCC7=78\ncc7=99\n;comment=1\n");
  EXPECT_EQ(get("MIDI Global", "MIDI Thru", "x", file), "true");     // trimmed
  EXPECT_EQ(get("midi global", "midi thru", "x", file), "true");     // names without case
  EXPECT_EQ(get("MIDI Control", "CC7", "x", file), "78");            // first occurrence wins
  EXPECT_EQ(get("MIDI Control", ";comment", "x", file), "x");
  EXPECT_EQ(get("MIDI Control", "CC8", "-1", file), "-1");           // missing key
  EXPECT_EQ(get("Nowhere", "CC7", "d", file), "d");                  // missing section
  EXPECT_EQ(get("MIDI Control", "CC7", "d", file + ".missing"), "d");  // missing file
  // Size 3 leaves room for two characters and the terminator, so "true" comes back as "tr".
  EXPECT_EQ(get("MIDI Global", "MIDI Thru", "x", file, 3), "tr");    // cut to size - 1
  EXPECT_EQ(GetPrivateProfileInt("MIDI Control", "CC7", -1, file.c_str()), 78);
}

TEST_F(PrivateProfile, WritesAddRemoveAndKeepOtherSections) {
  write("[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  EXPECT_TRUE(WritePrivateProfileString("a", "X", "10", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("C", "w", " 4 ", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileSection("B", "", file.c_str()));
  EXPECT_EQ(get("A", "x", "", file), "10");
  EXPECT_EQ(get("A", "y", "", file), "2");
  EXPECT_EQ(get("B", "z", "gone", file), "gone");
  EXPECT_EQ(get("C", "w", "", file), "4");
  // The emptied section B keeps its header, and the new section C is appended at the end with its
  // value trimmed to 4.
  EXPECT_EQ(readFile(file), "[A]\nx=10\ny=2\n\n[B]\n\n[C]\nw=4\n\n");
  // No temporary file is left behind.
  EXPECT_FALSE(std::ifstream(file.substr(0, file.rfind('/')) + "/.test.ini.new").good());
}

TEST_F(PrivateProfile, AFailedWriteIsReportedAndChangesNothing) {
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", "/nonexistent-dir/x.ini"));
  write("[A]\nx=1\n");
  const std::string dir = file.substr(0, file.rfind('/'));
  if (geteuid() != 0) {  // root ignores permissions
    // A read-only folder blocks creating files in it, so the write must fail; the mode is restored
    // before the read so the fixture's folder stays usable.
    chmod(dir.c_str(), 0555);
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", file.c_str()));
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(get("A", "x", "", file), "1");
  }
}

TEST_F(PrivateProfile, ABatchWritesTheFileOnce) {
  write("[A]\nx=1\n");
  struct stat before;
  // The inode before the batch; a write that replaced the file would show a different inode while
  // the batch is still open.
  stat(file.c_str(), &before);
  {
    WDL_PrivateProfileBatch batch(file.c_str());
    for (int i = 0; i < 120; ++i)
      WritePrivateProfileString("MIDI Control", keyName("CC", i).c_str(), "5", file.c_str());
    // Reads inside the batch see its writes; the file itself is untouched until the commit.
    EXPECT_EQ(get("MIDI Control", "CC119", "", file), "5");
    struct stat during;
    stat(file.c_str(), &during);
    EXPECT_EQ(during.st_ino, before.st_ino);
    EXPECT_TRUE(batch.commit());
  }
  EXPECT_EQ(get("MIDI Control", "CC0", "", file), "5");
  EXPECT_EQ(get("A", "x", "", file), "1");
}

// Concurrent writers in threads and processes: every key arrives, the file stays well formed.
TEST(PrivateProfileThreads, ConcurrentWritersLoseNothing) {
  const std::string file = makeTempDir("pp") + "/shared.ini";
  constexpr int kKeys = 40;
  // A failing ASSERT_TRUE returns only from this lambda, so it ends that thread's loop without
  // stopping the other thread.
  auto writer = [&](const char* prefix) {
    for (int i = 0; i < kKeys; ++i)
      ASSERT_TRUE(WritePrivateProfileString("S", keyName(prefix, i).c_str(), "v", file.c_str()));
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(get("S", keyName("a", i).c_str(), "", file), "v");
    EXPECT_EQ(get("S", keyName("b", i).c_str(), "", file), "v");
  }
}

TEST(PrivateProfileProcesses, ConcurrentProcessesLoseNothing) {
  const std::string file = makeTempDir("pp") + "/shared.ini";
  constexpr int kKeys = 40;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    // Each child writes its own keys, p0_i or p1_i, and reports through its exit status, because a
    // test failure inside a child would not reach the parent.
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i)
        ok &= WritePrivateProfileString("S", keyName("p", k, i).c_str(),
                                        "v", file.c_str());
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    // Both children are reaped before anything is read, so every key the children wrote is already
    // in the file.
    waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(get("S", keyName("p", k, i).c_str(), "", file), "v");
}

}  // namespace
