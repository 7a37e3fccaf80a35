#pragma once
// Folders the framework finds for the instrument on Linux.
#include "wdl/wdlstring.h"

namespace iplug {
// The user's Music folder: XDG_MUSIC_DIR from user-dirs.dirs (in $XDG_CONFIG_HOME or ~/.config),
// falling back to $HOME/Music.
void SharedMusicPath(WDL_String& path);
// The user's home folder ($HOME, or the password database's entry).
void HomePath(WDL_String& path);
}  // namespace iplug

namespace iplug {
// The folder that holds the plug-in bundle (the module is <bundle>/Contents/<arch>/<name>.so),
// with "/" appended; "" when the module's own path cannot be found.
void PluginPath(WDL_String& path);
}  // namespace iplug
