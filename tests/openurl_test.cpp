/*
 * Tests the URL filter and the launch path: a table of addresses checks what os::isOpenableURL
 * accepts, and a fixture installs a shell script as the launcher that appends each call's argument
 * count, arguments and an end marker to a log. The launcher runs detached, so tests poll the log
 * for end markers before comparing its whole text.
 */
#include "os/openurl.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

TEST(OpenURL, AcceptsOnlyPrintableHttpAddresses) {
  struct Case {
    std::string url;
    bool ok;
  };
  // Only http or https (any letter case) with a host, in printable ASCII under the length limit,
  // passes; spaces, control bytes, DEL, non-ASCII bytes and a leading dash or space fail. Shell
  // metacharacters still pass, since the address never goes through a shell.
  const Case cases[] = {
      {"http://www.quorvelmusic.com/music/vst.html", true},
      {"https://www.quorvelmusic.com/", true},
      {"HTTPS://example.org/a?b=c#d", true},
      {"https://example.org/a;b?c=$(id)&d=`id`|e", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"-https://example.org/", false},
      {" https://example.org/", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"http://exa mple.org/", false},
      {"http://example.org/\n", false},
      {"http://example.org/\x7f", false},
      {"http://example.org/\xc3\xa4", false},
      {"https://example.org/" + std::string(2100, 'a'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(os::isOpenableURL(c.url.c_str()), c.ok) << c.url;
  EXPECT_FALSE(os::isOpenableURL(nullptr));
  EXPECT_FALSE(os::OpenURL(nullptr));
}

using testsupport::readFile;

// A launcher that logs its arguments instead of opening anything.
class OpenURLLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::makeTempDir("url");
    log = dir + "/log";
    script = dir + "/launcher";
    // The log path sits in single quotes; each call writes argc, one arg line per argument, then
    // end.
    std::ofstream(script) << "#!/bin/sh\n{ printf 'argc=%s\\n' \"$#\"; for a; do printf 'arg=%s\\n' \"$a\"; done;"
                             " printf 'end\\n'; } >> '"
                          << log << "'\n";
    // Without the execute bit the launch would fail and every fixture test would time out.
    chmod(script.c_str(), 0700);
    os::setURLLauncher(script.c_str());
  }
  void TearDown() override { os::setURLLauncher(nullptr); }

  // The launcher runs detached: wait until it has logged n calls.
  std::string waitForCalls(int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string text = readFile(log);
      int ends = 0;
      // Each finished call writes exactly one end line, so this count is the number of calls.
      for (size_t p = text.find("end\n"); p != std::string::npos; p = text.find("end\n", p + 1)) ++ends;
      // Returning on the ten-second timeout too lets a launch that never happened fail the
      // comparison instead of hanging.
      if (ends >= n || std::chrono::steady_clock::now() > until) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string dir, log, script;
};

TEST_F(OpenURLLauncher, GetsTheAddressAsItsOnlyArgumentWithoutAShell) {
  // Under a shell the quotes, $( ) and backquotes would split or run commands; argc=1 and the
  // exact echo show one untouched argument.
  const std::string url = "https://example.org/a;b?c=$(touch%20pwned)&d=`id`|e'f\"g";
  EXPECT_TRUE(os::OpenURL(url.c_str()));
  EXPECT_EQ(waitForCalls(1), "argc=1\narg=" + url + "\nend\n");
}

TEST_F(OpenURLLauncher, RefusedAddressesNeverReachIt) {
  EXPECT_FALSE(os::OpenURL("file:///etc/passwd"));
  EXPECT_FALSE(os::OpenURL("--help"));
  EXPECT_FALSE(os::OpenURL("http://a b/"));
  EXPECT_TRUE(os::OpenURL("http://www.quorvelmusic.com/music/vst.html"));
  // The log holds exactly one call, so none of the three refused addresses ever ran the script.
  EXPECT_EQ(waitForCalls(1), "argc=1\narg=http://www.quorvelmusic.com/music/vst.html\nend\n");
}

TEST_F(OpenURLLauncher, MissingLauncherFails) {
  os::setURLLauncher((dir + "/nothing-here").c_str());
  EXPECT_FALSE(os::OpenURL("https://example.org/"));
  os::setURLLauncher("velkaris-no-such-launcher");
  EXPECT_FALSE(os::OpenURL("https://example.org/"));
}

}  // namespace
