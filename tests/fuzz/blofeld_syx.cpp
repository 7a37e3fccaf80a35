// Feeds arbitrary bytes to the Blofeld wavetable dump decoder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velkaris.wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<double> out;
  if (waveimport::decodeBlofeldSYX(data, size, out)) {
    const size_t messages = size / waveimport::kSysExMessageSize;
    const size_t waves = messages < waveimport::kMaxWaves ? messages : waveimport::kMaxWaves;
    if (out.size() != waves * waveimport::kWaveSize) std::abort();
    for (double v : out)
      if (!std::isfinite(v)) std::abort();
  } else if (!out.empty()) {
    std::abort();  // a failed decode hands back nothing
  }
  return 0;
}
