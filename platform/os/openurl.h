#pragma once
// Opening an address in the desktop's browser.

namespace os {

// Whether OpenURL would pass the address on: http or https with a host, printable ASCII only
// (no blanks or control characters), at most 2048 characters.
bool isOpenableURL(const char* url);

// Runs the launcher (xdg-open) with the address as its only argument, detached, without a shell.
// False when the address is refused or the launcher cannot be started.
bool OpenURL(const char* url);

// Replaces the launcher: a path, or a name looked up in PATH; null or empty restores xdg-open.
// Tests point it at a recorder so that nothing opens.
void setURLLauncher(const char* program);

}  // namespace os
