// Fuzzes the Scala keyboard-mapping reader over a fixed 7-degree scale: any bytes either leave the
// mapping as it was or give frequencies that are never NaN and never negative.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tuning/tuning.h"
#include "tuning_input.h"

namespace {
const char kScale[] = "major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUN::CSCL_Import imp;
  static bool scaleRead = false;
  if (!scaleRead) {
    TUN::CStringParser sp(kScale);
    if (!imp.ReadSCL(sp)) std::abort();
    scaleRead = true;
  }
  imp.ResetMapping();
  TUN::CSingleScale before;
  imp.SetSingleScale(before);

  // The first byte may put a valid head before the rest, so the search reaches the entries soon.
  static const char* const kHeads[] = {"", "12\n0\n127\n60\n69\n440.0\n12\n", "0\n0\n127\n60\n60\n261.0\n"};
  const std::string text = fuzzing::textWithHead(kHeads, data, size);
  TUN::CStringParser p(text);
  const bool ok = imp.ReadKBM(p);
  TUN::CSingleScale after;
  imp.SetSingleScale(after);
  for (int n = 0; n < 128; ++n) {
    const double hz = after.GetMIDINoteFreqHz(n);
    if (std::isnan(hz) || hz < 0) std::abort();
    if (!ok && hz != before.GetMIDINoteFreqHz(n)) std::abort();  // a refused mapping changes nothing
    if (after.MapMIDI2Scale(n) != n) std::abort();
  }
  return 0;
}
