#pragma once
// The process's resident memory as the kernel counts it: the peak can be set back to the present,
// so that a test sees the most one call of its own needed.
#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

// Sets the peak back to what is resident now; false where the system does not allow it.
inline bool resetPeakMemory() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

// The peak (VmHWM) or the present (VmRSS) resident size in bytes; -1 when unknown.
inline int64_t residentBytes(bool peak) {
  std::ifstream f("/proc/self/status");
  std::string key;
  int64_t kb = 0;
  const std::string want = peak ? "VmHWM:" : "VmRSS:";
  while (f >> key) {
    if (key == want && f >> kb) return kb * 1024;
    std::getline(f, key);
  }
  return -1;
}

}  // namespace testsupport
