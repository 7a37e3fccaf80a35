// Fuzzes the AnaMark .tun reader with both settings of the prefer-exact flag: any bytes either leave
// the scale as it was or give 128 frequencies that are positive and never NaN, and a mapping that
// stays inside the 128 notes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "synth.h"
#include "tuning/tuning.h"
#include "tuning_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte may open a section before the rest, so the search reaches every section soon.
  static const char* const kHeads[] = {"",
                                       "[Tuning]\nnote 60 = ",
                                       "[Exact Tuning]\nBaseFreq = 8.1757989156437073336\nnote 1 = ",
                                       "[Functional Tuning]\nnote 1 = \"#>-1 % 100.0\"\nnote 2 = ",
                                       "[Exact Tuning]\nnote 1 = 100.0\n[Functional Tuning]\nnote 2 = \"#=",
                                       "[Tuning]\n[Mapping]\nKeyboard 60 = ",
                                       "[Tuning]\n[Info]\nDescription = "};
  const std::string text = fuzzing::textWithHead(kHeads, data, size);
  for (int prefer = 0; prefer < 2; ++prefer) {
    TUN::CSingleScale scale;
    scale.preferExactTuning = static_cast<uint8_t>(prefer);
    const TUN::CSingleScale fresh;
    const long r = scale.ReadFromText(text);
    for (int n = 0; n < 128; ++n) {
      const double hz = scale.GetMIDINoteFreqHz(n);
      if (std::isnan(hz) || hz < 0) std::abort();
      if (r <= 0 && (hz != fresh.GetMIDINoteFreqHz(n) || scale.MapMIDI2Scale(n) != n)) std::abort();
      const int m = scale.MapMIDI2Scale(n);
      if (m < 0 || m > 127) std::abort();
    }
    if (r <= 0 && !scale.GetDescription().empty()) std::abort();
    if (r > 0) fuzzing::checkPitchTable(scale);
  }
  return 0;
}
