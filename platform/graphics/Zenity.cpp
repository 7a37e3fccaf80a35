#include "graphics/Zenity.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

extern char** environ;

namespace iplug {
namespace igraphics {
namespace zenity {

namespace {
std::mutex gProgramLock;
std::string gProgram = "zenity";

// "fxp fxb" -> "*.fxp *.FXP *.fxb *.FXB": Linux file names are case-sensitive, the Parts' files
// come from every system.
std::string filterOf(const char* extensions) {
  std::istringstream in(extensions ? extensions : "");
  std::string ext, out;
  while (in >> ext) {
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
  if (!folder.empty()) a.push_back(std::string("--filename=").append(folder).append(folder.back() == '/' ? "" : "/"));
  return a;
}

EMsgBoxResult answerOf(EMsgBoxType type, int status, const std::string& output) {
  const bool ok = status == 0;
  switch (type) {
    case kMB_OK: return kOK;
    case kMB_OKCANCEL: return ok ? kOK : kCANCEL;
    case kMB_YESNO: return ok ? kYES : kNO;
    case kMB_YESNOCANCEL:
      if (ok) return kYES;
      return status == 1 && output.rfind("Cancel", 0) != 0 ? kNO : kCANCEL;
    case kMB_RETRYCANCEL: return ok ? kRETRY : kCANCEL;
  }
  return kCANCEL;
}

std::string pathOf(int status, const std::string& output) {
  if (status != 0) return {};
  std::string s = output.substr(0, output.find('\n'));
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

int run(const std::vector<std::string>& args, std::string& output, const std::function<void(int fd)>& waitReadable) {
  output.clear();
  const std::string prog = program();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "Velkaris: cannot start %s: %s\n", prog.c_str(), std::strerror(errno));
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    std::fprintf(stderr, "Velkaris: cannot start %s (%s); the dialog is answered with Cancel\n", prog.c_str(),
                 std::strerror(err));
    return -1;
  }
  char buf[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r == 0) {
      if (waitReadable)
        waitReadable(fds[0]);
      else
        poll(&p, 1, -1);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      if (output.size() < 65536) output.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // end of output (or an error): the program has finished or closed its output
  }
  close(fds[0]);
  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return output.empty() ? 1 : 0;  // the host reaps children itself: judge by the output
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127) std::fprintf(stderr, "Velkaris: %s could not be run; the dialog is answered with Cancel\n", prog.c_str());
    return code == 127 ? -1 : code;
  }
  std::fprintf(stderr, "Velkaris: %s ended abnormally; the dialog is answered with Cancel\n", prog.c_str());
  return -1;
}

}  // namespace zenity
}  // namespace igraphics
}  // namespace iplug
