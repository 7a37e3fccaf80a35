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
    // On a grid of 2^-52: the clock's sums (acc below 2) are then exact, so a silent stretch can
    // jump the clock to where sample-by-sample stepping puts it. The change is below 2^-53.
    step = std::nearbyint(std::clamp(s, 0.125, 1.0) * 0x1p52) * 0x1p-52;
    invStep = 1.0 / step;
  }
}

void Chorus::setMix(double b) {
  if (!(b >= 0.0)) b = 0.0;
  if (b > 1.0) b = 1.0;
  dry = std::sqrt(1.0 - b);
  wet = std::sqrt(b);
}

namespace {
// The bits of x[0 .. n) ORed: 0 when all are +0. No early exit, so that it vectorises.
inline uint64_t bitsOf(const double* x, int n) {
  uint64_t b = 0;
  for (int k = 0; k < n; ++k) b |= std::bit_cast<uint64_t>(x[k]);
  return b;
}
}  // namespace

void Chorus::processBlock(double* left, double* right, int frames) {
  if (size <= 0) return;
  for (int j = 0; j < frames;) {
    if (skipSilence && isPositiveZero(left[j]) && isPositiveZero(right[j])) {
      if (!quiet) quiet = holdsOnlyZeros();
      if (quiet) {
        // Mostly the whole rest is silent; else the silent stretch sample by sample.
        int end = frames;
        if ((bitsOf(left + j, frames - j) | bitsOf(right + j, frames - j)) != 0) {
          end = j + 1;
          while (end < frames && isPositiveZero(left[end]) && isPositiveZero(right[end])) ++end;
        }
        advanceIdle(end - j);
        j = end;
        continue;
      }
    }
    quiet = false;
    processChannel(0, &left[j]);
    processChannel(1, &right[j]);
    ++j;
  }
}

void Chorus::advanceIdle(int n) {
  if (n <= 0) return;
  for (; n > 2047; n -= 2047) advanceIdle(2047);  // keeps n << 52 below 2^63
  constexpr double kUnit = 0x1p52;  // the clock's grid: 2^-52
  // On the grid, n samples of "while acc < 1: index -= 1, acc += step; then acc -= 1" take
  // T = ceil((n - acc) / step) line steps and leave acc + T * step - n, all in exact integers.
  const double stepUnits = step * kUnit;
  const bool stepOnGrid = step >= 0.125 && step <= 1.0 &&
                          stepUnits == static_cast<double>(static_cast<int64_t>(stepUnits)) &&
                          std::fabs(step * invStep - 1.0) < 1e-9;
  // The two channels' clocks run alike unless a test set them apart.
  const bool alike = acc[1] == acc[0] && index[1] == index[0];
  for (int ch = 0; ch < 2; ++ch) {
    if (ch == 1 && alike) {
      acc[1] = acc[0];
      index[1] = index[0];
      break;
    }
    double a = acc[ch];
    int32_t i = index[ch];
    const double accUnits = a * kUnit;
    if (stepOnGrid && a >= 0.0 && a < 1.0 &&
        accUnits == static_cast<double>(static_cast<int64_t>(accUnits))) {
      const int64_t S = static_cast<int64_t>(stepUnits);
      const int64_t goal = static_cast<int64_t>(n) << 52;  // n whole samples; below 2^63
      // T from the reciprocal, then made exact: the rest r = acc + T * step - n lies in [0, step).
      int64_t T = static_cast<int64_t>((n - a) * invStep);
      int64_t r = static_cast<int64_t>(accUnits) + T * S - goal;
      while (r < 0) r += S, ++T;
      while (r >= S) r -= S, --T;
      a = static_cast<double>(r) * 0x1p-52;
      if (T >= size) T %= size;
      i -= static_cast<int32_t>(T);
      if (i < 0) i += size;
    } else {
      for (int k = 0; k < n; ++k) {
        while (a < 1.0) {
          if (--i < 0) i = size - 1;
          a += step;
        }
        a -= 1.0;
      }
    }
    acc[ch] = a;
    index[ch] = i;
  }
}
