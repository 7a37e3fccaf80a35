/*
 * Runs a dialog program (zenity unless replaced) as a child process and turns what it prints and
 * its exit status into dialog answers. ZenityDialogs::start builds a Child from an argument
 * vector, which spawns the program with its standard output on a non-blocking pipe. The owner
 * hands that descriptor to the host through onWatch, and Poll reads it; once the output has ended
 * and the process is reaped, the stored continuation receives the status and output. answerOf and
 * pathOf then translate these into a box result or a path. Only one dialog is open at a time:
 * start first cancels the one before.
 */
#include "graphics/Zenity.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "identity.h"

// Passed to posix_spawnp so that the program gets the host's environment (PATH, DISPLAY and the
// rest).
extern char** environ;

namespace iplug {
namespace igraphics {
namespace zenity {

namespace {
// Guards gProgram so that setProgram and program may be called from different threads.
std::mutex gProgramLock;
std::string gProgram = "zenity";

// "fxp fxb" -> "*.fxp *.FXP *.fxb *.FXB": Linux file names are case-sensitive, and program
// files come from every system.
std::string filterOf(const char* extensions) {
  std::istringstream in(extensions ? extensions : "");
  std::string ext, out;
  while (in >> ext) {
    // Words with glob characters or a slash are dropped whole. A word whose upper case is the
    // same, such as "123", gets no second pattern.
    if (ext.empty() || ext.find_first_of("*?[]/") != std::string::npos) continue;
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!out.empty()) out.append(" ");
    out.append("*.").append(ext);
    if (upper != ext) out.append(" *.").append(upper);
  }
  return out;
}
}  // namespace

void setProgram(const char* p) {
  std::lock_guard<std::mutex> l(gProgramLock);
  gProgram = p && *p ? p : "zenity";
}

std::string program() {
  std::lock_guard<std::mutex> l(gProgramLock);
  return gProgram;
}

std::vector<std::string> messageBoxArgs(const char* text, const char* caption, EMsgBoxType type) {
  std::vector<std::string> a;
  // kMB_OK shows an info box; every other type shows a question, and the switch below relabels its
  // two buttons.
  a.push_back(type == kMB_OK ? "--info" : "--question");
  a.push_back("--no-markup");
  a.push_back("--no-wrap");
  a.push_back(std::string("--title=").append(caption ? caption : ""));
  a.push_back(std::string("--text=").append(text ? text : ""));
  switch (type) {
    case kMB_OKCANCEL: a.push_back("--ok-label=OK"); a.push_back("--cancel-label=Cancel"); break;
    case kMB_YESNO: a.push_back("--ok-label=Yes"); a.push_back("--cancel-label=No"); break;
    case kMB_YESNOCANCEL:
      a.push_back("--ok-label=Yes");
      a.push_back("--cancel-label=No");
      // The extra button makes zenity exit with status 1, like No; answerOf tells the two apart by
      // the output starting with "Cancel".
      a.push_back("--extra-button=Cancel");
      break;
    case kMB_RETRYCANCEL: a.push_back("--ok-label=Retry"); a.push_back("--cancel-label=Cancel"); break;
    default: break;
  }
  return a;
}

std::vector<std::string> fileArgs(const std::string& fileName, const std::string& folder, EFileAction action,
                                  const char* extensions) {
  std::vector<std::string> a = {"--file-selection"};
  if (action == EFileAction::Save) {
    a.push_back("--save");
    a.push_back("--confirm-overwrite");
  }
  // Example: folder "/home/u" and "a.fxp" give --filename=/home/u/a.fxp for Save and /home/u/ for
  // Open; with both empty no --filename is passed.
  std::string start = folder;
  if (!start.empty() && start.back() != '/') start += '/';
  if (action == EFileAction::Save) start += fileName;
  if (!start.empty()) a.push_back(std::string("--filename=").append(start));
  const std::string f = filterOf(extensions);
  if (!f.empty()) a.push_back(std::string("--file-filter=").append(f));
  return a;
}

std::vector<std::string> folderArgs(const std::string& folder) {
  std::vector<std::string> a = {"--file-selection", "--directory"};
  // The slash is added only when missing, so "/tmp" and "/tmp/" both give --filename=/tmp/.
  if (!folder.empty()) a.push_back(std::string("--filename=").append(folder).append(folder.back() == '/' ? "" : "/"));
  return a;
}

EMsgBoxResult answerOf(EMsgBoxType type, int status, const std::string& output) {
  const bool ok = status == 0;
  switch (type) {
    // OK whatever the status, even -1 when nothing ran.
    case kMB_OK: return kOK;
    case kMB_OKCANCEL: return ok ? kOK : kCANCEL;
    case kMB_YESNO: return ok ? kYES : kNO;
    case kMB_YESNOCANCEL:
      if (ok) return kYES;
      // rfind with position 0 is a prefix test. Status 1 without "Cancel" is No; the extra button,
      // -1 and any other code are Cancel.
      return status == 1 && output.rfind("Cancel", 0) != 0 ? kNO : kCANCEL;
    case kMB_RETRYCANCEL: return ok ? kRETRY : kCANCEL;
  }
  // Reached only for values outside the listed types.
  return kCANCEL;
}

std::string pathOf(int status, const std::string& output) {
  if (status != 0) return {};
  // Example: "/a/b.fxp\n" gives "/a/b.fxp", and a trailing CR is stripped as well; a cancelled or
  // failed dialog (status not 0) gives "".
  std::string s = output.substr(0, output.find('\n'));
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// The program name is copied once under the lock, so the spawn and every log line use the same
// name even if setProgram runs meanwhile.
Child::Child(const std::vector<std::string>& args) : mProgram(program()) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(mProgram.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps the pipe out of other children the host starts; O_NONBLOCK lets poll read
  // without waiting. On failure mPid stays -1, so finished() is true with status -1 and start
  // answers at once.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "%scannot start %s: %s\n", identity::kLogPrefix, mProgram.c_str(), std::strerror(errno));
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  // As for the URL opener: the host's files (audio devices, sockets, projects) are not the
  // dialog's business; descriptors opened without close-on-exec by other threads included.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // A group of its own, so that closing the editor ends whatever the program started too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Process group 0 makes the child's group id equal its pid, which the destructor's kill(-mPid)
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, mProgram.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops its write end, so read returns 0 once the child and everything it started
  // have closed their output.
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    std::fprintf(stderr, "%scannot start %s (%s); the dialog is answered with Cancel\n", identity::kLogPrefix,
                 mProgram.c_str(), std::strerror(err));
    return;
  }
  mPid = pid;
  mFd = fds[0];
}

Child::~Child() {
  // Kills the group first, for anything the program started, then the process itself; the blocking
  // waitpid reaps it so that no zombie stays.
  if (mFd >= 0) close(mFd);
  if (mPid > 0) {
    kill(-mPid, SIGKILL);
    kill(mPid, SIGKILL);
    while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool Child::poll() {
  if (finished()) return true;
  char buf[4096];
  // Drains until the pipe is empty. Bytes beyond 64 KiB are read and discarded, so the child never
  // blocks on a full pipe.
  while (!mOutputEnded) {
    const ssize_t n = read(mFd, buf, sizeof buf);
    if (n > 0) {
      // Example: with 65000 bytes stored, a 4096-byte read appends only 536.
      if (mOutput.size() < 65536) mOutput.append(buf, static_cast<size_t>(std::min<size_t>(n, 65536 - mOutput.size())));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // End of output (or an error): the program has finished or closed its output. The descriptor
    // stays open until the owner has stopped watching it.
    mOutputEnded = true;
  }
  // Reaped only after the output has ended, and without waiting.
  int status = 0;
  pid_t w;
  do {
    w = waitpid(mPid, &status, WNOHANG);
  } while (w < 0 && errno == EINTR);
  if (w == 0) return false;  // closed its output, not yet gone: asked again later
  mPid = -1;
  if (w < 0) {
    mStatus = mOutput.empty() ? 1 : 0;  // the host reaps children itself: judge by the output
  } else if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127)
      std::fprintf(stderr, "%s%s could not be run; the dialog is answered with Cancel\n", identity::kLogPrefix,
                   mProgram.c_str());
    // Exit code 127 is treated like a program that never started, so the status is -1 and most
    // boxes get Cancel.
    mStatus = code == 127 ? -1 : code;
  } else {
    std::fprintf(stderr, "%s%s ended abnormally; the dialog is answered with Cancel\n", identity::kLogPrefix,
                 mProgram.c_str());
    mStatus = -1;
  }
  return true;
}

}  // namespace zenity

// Inside the destructor this calls ZenityDialogs::Cancel, not a derived override.
ZenityDialogs::~ZenityDialogs() { Cancel(); }

void ZenityDialogs::start(std::vector<std::string> args, std::function<void(int, const std::string&)> then) {
  ZenityDialogs::Cancel();  // the program before, not what a derived dialogue has open
  // zenity 3.44 (Debian 12) opens over the window it is attached to.
  if (const unsigned long parent = parentWindow ? parentWindow() : 0)
    args.push_back("--attach=" + std::to_string(parent));
  auto child = std::make_unique<zenity::Child>(args);
  // The answer is given synchronously, before start returns, and nothing is stored or watched.
  if (child->finished()) {  // could not be started: answered at once
    then(child->status(), child->output());
    return;
  }
  mChild = std::move(child);
  mThen = std::move(then);
  if (onWatch) {
    onWatch(mChild->fd());
    // mWatching records that a descriptor was handed out, so unwatch reports -1 only after one was
    // given.
    mWatching = true;
  }
}

void ZenityDialogs::unwatch() {
  if (mWatching && onWatch) onWatch(-1);
  mWatching = false;
}

void ZenityDialogs::Poll(bool finish) {
  if (!mChild) return;
  const bool ended = mChild->poll();
  if (!finish) return;
  // A descriptor at end of file stays readable, so the host is told to stop watching it before the
  // process is reaped.
  if (mChild->outputEnded()) unwatch();  // it would be readable for ever
  if (!ended) return;
  // Both are moved out before the call, so that then may start a new dialog or cancel without
  // destroying the running callback. The child, already reaped, only closes its descriptor when it
  // goes.
  const std::unique_ptr<zenity::Child> child = std::move(mChild);
  std::function<void(int, const std::string&)> then = std::move(mThen);
  mThen = nullptr;
  then(child->status(), child->output());
}

void ZenityDialogs::Cancel() {
  // The host stops watching the descriptor before the reset closes it and kills the program.
  unwatch();
  mThen = nullptr;
  mChild.reset();
}

void ZenityDialogs::ShowMessageBox(IGraphics&, const char* text, const char* caption, EMsgBoxType type,
                                   std::function<void(EMsgBoxResult)> done) {
  start(zenity::messageBoxArgs(text, caption, type),
        [type, done](int status, const std::string& out) { done(zenity::answerOf(type, status, out)); });
}

void ZenityDialogs::PromptForFile(IGraphics&, const std::string& fileName, const std::string& folder, EFileAction action,
                                  const char* extensions, std::function<void(std::string)> done) {
  start(zenity::fileArgs(fileName, folder, action, extensions),
        [done](int status, const std::string& out) { done(zenity::pathOf(status, out)); });
}

void ZenityDialogs::PromptForDirectory(IGraphics&, const std::string& folder, std::function<void(std::string)> done) {
  start(zenity::folderArgs(folder), [done](int status, const std::string& out) { done(zenity::pathOf(status, out)); });
}

}  // namespace igraphics
}  // namespace iplug
