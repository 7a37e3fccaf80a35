// The bundle's resource folder beside the benchmark (build/Velkaris.vst3/Contents/Resources/), or
// VELKARIS_RESOURCES when it is set.
#pragma once

#include <cstdlib>
#include <string>

inline std::string bundleResources() {
  if (const char* env = std::getenv("VELKARIS_RESOURCES")) return env;
  std::string dir;
  if (char* exe = realpath("/proc/self/exe", nullptr)) {
    dir = exe;
    std::free(exe);
    dir = dir.substr(0, dir.rfind('/'));
  }
  return dir + "/Velkaris.vst3/Contents/Resources/";
}
