// Message boxes and file dialogs through zenity: the argument vectors, the answers, and running a
// replaced program with arguments that a shell would have interpreted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "graphics/Zenity.h"
#include "support/files.h"

using namespace iplug::igraphics;

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

// A stand-in for zenity that writes each argument followed by a NUL, then exits with the status
// named in the file next to it.
std::string makeRecorder(int status) {
  const std::string dir = testsupport::makeTempDir("zenity");
  const std::string path = dir + "/fake-zenity";
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\000' \"$a\"; done\nexit %d\n", status);
  std::fclose(f);
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> v;
  size_t a = 0, b;
  while ((b = s.find('\0', a)) != std::string::npos) {
    v.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

// Runs the program to its end as the editor does, reading its output whenever there is some; the
// exit status.
int runToEnd(const std::vector<std::string>& args, std::string& out) {
  zenity::Child child(args);
  while (!child.poll()) {
    pollfd p{child.fd(), POLLIN, 0};
    if (!child.outputEnded()) ::poll(&p, 1, 100);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  out = child.output();
  return child.status();
}

struct RestoreProgram {
  ~RestoreProgram() { zenity::setProgram(nullptr); }
};

}  // namespace

TEST(Zenity, BoxArgumentsCarryTextsVerbatimWithoutMarkup) {
  const auto a = zenity::messageBoxArgs("Overwrite <b>A&B</b>?", "Paste Program", kMB_YESNO);
  EXPECT_EQ(a.at(0), "--question");
  EXPECT_TRUE(has(a, "--no-markup"));
  EXPECT_TRUE(has(a, "--title=Paste Program"));
  EXPECT_TRUE(has(a, "--text=Overwrite <b>A&B</b>?"));
  EXPECT_TRUE(has(a, "--ok-label=Yes"));
  EXPECT_TRUE(has(a, "--cancel-label=No"));
  EXPECT_EQ(zenity::messageBoxArgs("x", "y", kMB_OK).at(0), "--info");
}

TEST(Zenity, FileArgumentsPassFolderNameAndFilter) {
  const auto open = zenity::fileArgs("", "/home/u/banks", EFileAction::Open, "fxb");
  EXPECT_TRUE(has(open, "--filename=/home/u/banks/"));
  EXPECT_TRUE(has(open, "--file-filter=*.fxb *.FXB"));
  EXPECT_FALSE(has(open, "--save"));
  const auto save = zenity::fileArgs("A_B_ C_", "/home/u", EFileAction::Save, "fxp");
  EXPECT_TRUE(has(save, "--save"));
  EXPECT_TRUE(has(save, "--filename=/home/u/A_B_ C_"));
  // A list of one blank admits every file.
  for (const auto& s : zenity::fileArgs("x", "/t", EFileAction::Save, " ")) EXPECT_NE(s.rfind("--file-filter", 0), 0u);
  const auto several = zenity::fileArgs("", "/t", EFileAction::Open, "tun scl kbm");
  EXPECT_TRUE(has(several, "--file-filter=*.tun *.TUN *.scl *.SCL *.kbm *.KBM"));
}

TEST(Zenity, AnswersFollowTheExitStatus) {
  struct Case {
    EMsgBoxType type;
    int status;
    const char* out;
    EMsgBoxResult want;
  };
  const Case cases[] = {
      {kMB_YESNO, 0, "", kYES},       {kMB_YESNO, 1, "", kNO},          {kMB_YESNO, -1, "", kNO},
      {kMB_OK, 1, "", kOK},           {kMB_OKCANCEL, 0, "", kOK},       {kMB_OKCANCEL, 1, "", kCANCEL},
      {kMB_YESNOCANCEL, 1, "", kNO},  {kMB_YESNOCANCEL, 1, "Cancel\n", kCANCEL},
      {kMB_RETRYCANCEL, 0, "", kRETRY}, {kMB_RETRYCANCEL, 5, "", kCANCEL},
  };
  for (const Case& c : cases) EXPECT_EQ(zenity::answerOf(c.type, c.status, c.out), c.want) << c.type << " " << c.status;
  EXPECT_EQ(zenity::pathOf(0, "/a/b c.fxp\n"), "/a/b c.fxp");
  EXPECT_EQ(zenity::pathOf(1, "/a/b.fxp\n"), "");
  EXPECT_EQ(zenity::pathOf(-1, ""), "");
}

TEST(Zenity, RunsTheProgramWithAnArgumentVectorNeverAShell) {
  RestoreProgram restore;
  zenity::setProgram(makeRecorder(0).c_str());
  const std::vector<std::string> args = {"--text=$(touch /tmp/velkaris-pwned) `id` ; | & \"q\" 'q'", "--title=a b"};
  std::string out;
  EXPECT_EQ(runToEnd(args, out), 0);
  EXPECT_EQ(splitNul(out), args);
  struct stat st;
  EXPECT_NE(stat("/tmp/velkaris-pwned", &st), 0);
  zenity::setProgram(makeRecorder(1).c_str());
  EXPECT_EQ(runToEnd({"--question"}, out), 1);
}

TEST(Zenity, AMissingProgramAnswersCancel) {
  RestoreProgram restore;
  zenity::setProgram("/nonexistent/zenity");
  std::string out;
  testing::internal::CaptureStderr();
  const int status = runToEnd(zenity::messageBoxArgs("q", "t", kMB_YESNO), out);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(zenity::answerOf(kMB_YESNO, status, out), kNO);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The dialog program gets none of the host's open files: only its input (/dev/null), its output
// pipe and its error stream.
TEST(Zenity, TheDialogProgramInheritsNoOtherDescriptor) {
  RestoreProgram restore;
  const std::string dir = testsupport::makeTempDir("zenityfds");
  const std::string path = dir + "/fake-zenity";
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "#!/bin/sh\nls /proc/$$/fd\nreadlink /proc/$$/fd/0\n");
  std::fclose(f);
  chmod(path.c_str(), 0755);
  zenity::setProgram(path.c_str());
  const int leaked = ::open(path.c_str(), O_RDONLY);  // no close-on-exec, as a host's file may be
  ASSERT_GE(leaked, 3);
  std::string out;
  EXPECT_EQ(runToEnd({"--info"}, out), 0);
  ::close(leaked);
  std::vector<std::string> lines;
  for (size_t a = 0, b; (b = out.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(out.substr(a, b - a));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "/dev/null");
  lines.pop_back();
  // The shell opens one descriptor of its own for the script it reads.
  std::vector<std::string> high;
  for (const std::string& l : lines)
    if (l != "0" && l != "1" && l != "2") high.push_back(l);
  EXPECT_LE(high.size(), 1u) << out;
  EXPECT_FALSE(has(lines, std::to_string(leaked))) << out;
}
