// Every test runs with HOME (and so the Music folder and the INI file that the instrument's
// construction opens) in a fresh temporary folder, never the real user's. Set before main, so
// that no test can construct an instrument against the real home; removed at exit.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct TestHome {
  std::string dir;
  TestHome() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkaris-home-XXXXXX";
    if (char* d = mkdtemp(pattern.data())) {
      dir = d;
      setenv("HOME", d, 1);
      unsetenv("XDG_CONFIG_HOME");
    } else {
      // Better no home than the real one.
      setenv("HOME", "/nonexistent-velkaris-test-home", 1);
    }
  }
  ~TestHome() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TestHome testHome;

}  // namespace
