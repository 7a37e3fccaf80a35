// The wave data file reader on arbitrary file contents: any size, any samples.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "mipmap.h"
#include "mipmap.helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The folder is made once per process and falls back to /tmp if mkdtemp fails.
  static const std::string folder = [] {
    char tmpl[] = "/tmp/velkaris_wavedata_fuzz_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return std::string(dir ? dir : "/tmp") + "/";
  }();
  static MipMap table;
  // Set once; if it fails, every run returns here without testing anything.
  static const bool folderSet = resources::setResourceFolder(table, folder);
  if (!folderSet) return 0;

  const std::string path = folder + "texture1.bin";
  // Each run overwrites the same file with the input; an empty input leaves it empty.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  table.createMipMap(eROMTable_Texture1);
  const int waves = table.getNumWaves();
  // Whatever the file held, the rebuilt table must have 1 to 64 waves.
  if (waves < 1 || waves > 64) __builtin_trap();
  for (int w = 0; w < waves; ++w) {
    for (unsigned level = 0; level < 10; ++level) {
      const float v = table.getSample(level, static_cast<unsigned>(w), 2047);
      // Written negated so that a NaN sample also traps.
      if (!(v >= -1.0f && v <= 1.0f)) __builtin_trap();
    }
  }
  return 0;
}
