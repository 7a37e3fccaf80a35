// Fuzzes the Scala scale reader: any bytes either leave the importer as it was or give a scale whose
// frequencies and pitch indices stay in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "synth.h"
#include "tuning/tuning.h"
#include "tuning_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUN::CSCL_Import imp;
  imp.ResetMapping();
  imp.ResetTuning();
  // The first byte may put a valid head before the rest, so the search reaches the pitch lines soon.
  static const char* const kHeads[] = {"", "d\n12\n", "d\n3\n", "! c\n\n1\n"};
  const std::string text = fuzzing::textWithHead(kHeads, data, size);
  TUN::CStringParser p(text);
  const bool ok = imp.ReadSCL(p);
  if (!ok && (imp.GetNumDegrees() != 128 || std::strcmp(imp.GetDescription(), "Equal tempered (Default)") != 0))
    std::abort();  // a refused scale must change nothing
  if (imp.GetNumDegrees() < 1 || imp.GetNumDegrees() > TUN::kMaxScaleDegrees) std::abort();
  if (std::strlen(imp.GetDescription()) >= 512) std::abort();
  TUN::CSingleScale scale;
  imp.SetSingleScale(scale);
  for (int n = 0; n < 128; ++n)
    if (std::isnan(scale.GetMIDINoteFreqHz(n)) || scale.GetMIDINoteFreqHz(n) < 0) std::abort();
  fuzzing::checkPitchTable(scale);
  return 0;
}
