#include "chorus.h"

#include <algorithm>
#include <cmath>

Chorus::Chorus() {
  lfo.setSync(false);
  lfo.type = MG::kTriangle;
  lfo.setPeriod(7692);
  init(44100.0);
}

void Chorus::init(double fs) {
  if (!(fs == sampleRate)) {  // a new rate (a NaN never equals)
    const bool usable = std::isfinite(fs) && fs >= 50.0 && fs <= kMaxSampleRate;
    sampleRate = usable ? fs : 0.0;
    size = usable ? static_cast<int32_t>(fs * 0.02) : 0;
    // The filters must stay stable at low rates, where 7 kHz would lie above the Nyquist limit.
    const double cutoff = std::min(kCutoff, 0.45 * (usable ? fs : 44100.0));
    for (int ch = 0; ch < 2; ++ch) {
      line[ch] = size > 0 ? std::make_unique<double[]>(static_cast<size_t>(size)) : nullptr;  // zeroed
      for (LowPass* f : {&inFilter[ch], &feedbackFilter[ch]}) {
        f->setSampleRate(usable ? fs : 44100.0);
        f->setCutoff(cutoff);
      }
      acc[ch] = 0.0;
      index[ch] = 0;
      zeroRun[ch] = size;  // fresh lines are zeroed
    }
    quiet = false;
  }
  update();
}

void Chorus::clear() {
  for (int ch = 0; ch < 2; ++ch) {
    if (line[ch]) std::fill(line[ch].get(), line[ch].get() + size, 0.0);
    inFilter[ch].clear();
    feedbackFilter[ch].clear();
    std::fill(std::begin(inHist[ch]), std::end(inHist[ch]), 0.0);
    std::fill(std::begin(outHist[ch]), std::end(outHist[ch]), 0.0);
    zeroRun[ch] = size;
  }
  quiet = false;
}

bool Chorus::holdsOnlyZeros() const {
  uint64_t bits = 0;
  for (int ch = 0; ch < 2; ++ch) {
    if (zeroRun[ch] < size) return false;
    for (const LowPass* f : {&inFilter[ch], &feedbackFilter[ch]})
      for (double x : {f->x1, f->x2, f->y1, f->y2}) bits |= std::bit_cast<uint64_t>(x);
    for (int k = 0; k < 4; ++k)
      bits |= std::bit_cast<uint64_t>(inHist[ch][k]) | std::bit_cast<uint64_t>(outHist[ch][k]);
  }
  return bits == 0;
}

void Chorus::update() {
  lfo.update();
  const double x = lfo.value;
  const double m = std::exp2(0.5 * x + 0.5) - 1.0;  // 0 at x = -1, 1 at x = +1
  const double s = ((m - delay) * depth + delay) * 0.875 + 0.125;
  // delay and depth in 0 .. 1 keep the step in 0.125 .. 1. Outside it the per-sample loop would
  // run long (or, at a step of 0 or NaN, forever), so a stray value is clamped, a NaN ignored.
  if (s == s) {
    step = std::clamp(s, 0.125, 1.0);
    invStep = 1.0 / step;
  }
}

void Chorus::setMix(double b) {
  if (!(b >= 0.0)) b = 0.0;
  if (b > 1.0) b = 1.0;
  dry = std::sqrt(1.0 - b);
  wet = std::sqrt(b);
}
