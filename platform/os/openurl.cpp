#include "os/openurl.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

extern char** environ;

namespace os {

namespace {

constexpr size_t kMaxURLLength = 2048;

std::mutex launcherMutex;
std::string launcherName = "xdg-open";

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The launcher's full path: as given when it names a path, else the first executable in PATH.
std::string resolveLauncher(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

bool isOpenableURL(const char* url) {
  if (!url) return false;
  const std::string_view s(url, strnlen(url, kMaxURLLength + 1));
  if (s.size() > kMaxURLLength) return false;
  size_t rest;
  if (startsWithNoCase(s, "https://"))
    rest = 8;
  else if (startsWithNoCase(s, "http://"))
    rest = 7;
  else
    return false;
  if (rest >= s.size() || s[rest] == '/' || s[rest] == '?' || s[rest] == '#') return false;
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

void setURLLauncher(const char* program) {
  std::lock_guard<std::mutex> lock(launcherMutex);
  launcherName = program && *program ? program : "xdg-open";
}

bool OpenURL(const char* url) {
  if (!isOpenableURL(url)) return false;
  std::string program;
  {
    std::lock_guard<std::mutex> lock(launcherMutex);
    program = resolveLauncher(launcherName);
  }
  if (program.empty()) return false;

  // Everything the child needs is prepared here: between fork and exec only async-signal-safe
  // calls are allowed, since the host has other threads.
  std::string arg0 = program;
  std::string arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  // Fork twice so that the launcher is adopted by init: we reap the middle process at once and
  // never wait for the browser.
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    const pid_t launcher = ::fork();
    if (launcher == 0) {
      ::setsid();
      const int devnull = ::open("/dev/null", O_RDONLY);
      if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
      // The host's files (audio devices, sockets, project files) are not the browser's business.
      ::close_range(3, ~0U, 0);
      ::execve(program.c_str(), argv, environ);
      ::_exit(127);
    }
    ::_exit(launcher < 0 ? 1 : 0);
  }
  int status = 0;
  pid_t w;
  do {
    w = ::waitpid(middle, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return errno == ECHILD;  // the host reaps children itself; the fork did succeed
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
