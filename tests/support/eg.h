#pragma once
// Envelope generators set up and stepped for tests and benchmarks.
#include "numeric.h"

namespace testsupport {

// An envelope of type E at sample rate fs with the given settings, not started.
template <class E>
E makeEG(double a, double d, double s, double r, bool single = false, double fs = 44100.0) {
  E eg;
  eg.setSampleRate(fs);
  eg.setAttack(a);
  eg.setDecay(d);
  eg.setSustain(s);
  eg.setRelease(r);
  eg.setTrigger(single);
  return eg;
}

// Updates until the stage changes; returns the number of updates it took, -1 past limit.
template <class E>
int samplesInStage(E& eg, int limit = 10000000) {
  num::ScopedFlushDenormals ftz;
  const int s = eg.stage;
  for (int n = 1; n <= limit; ++n) {
    eg.update();
    if (eg.stage != s) return n;
  }
  return -1;
}

}  // namespace testsupport
