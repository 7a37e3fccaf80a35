#include "iplug/IPlugPaths.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "wdl/safefile.h"

namespace iplug {

void HomePath(WDL_String& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "";
  }
  path.Set(home);
}

void SharedMusicPath(WDL_String& path) {
  WDL_String home;
  HomePath(home);
  std::string config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    config = x;
  else
    config = std::string(home.Get()) + "/.config";
  // Read only when it is a regular file: a named pipe there must not stop every instance.
  std::string text;
  if (!safefile::readRegular((config + "/user-dirs.dirs").c_str(), text, int64_t{1} << 20)) text.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // XDG_MUSIC_DIR="$HOME/Music": quoted, with $HOME as the only variable allowed.
    const std::string key = "XDG_MUSIC_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    const size_t end = line.find('"', key.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0)
      value = std::string(home.Get()) + value.substr(5);
    else if (value.empty() || value[0] != '/')
      break;
    path.Set(value.c_str());
    return;
  }
  path.Set(home.Get());
  path.Append("/Music");
}

}  // namespace iplug

namespace iplug {

void PluginPath(WDL_String& path) {
  path.Set("");
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&PluginPath), &info) || !info.dli_fname) return;
  char real[PATH_MAX];
  if (!realpath(info.dli_fname, real)) return;
  std::string p = real;
  // Drop the module file, its architecture folder, Contents and the bundle itself.
  for (int i = 0; i < 4; ++i) {
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return;
    p.erase(slash);
  }
  path.Set(p.c_str());
  path.Append("/");
}

}  // namespace iplug
