#include "chorus.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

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
    if (acc[0] == acc[1] && index[0] == index[1]) {
      j = processPair(left, right, j, frames);
      continue;
    }
    processChannel(0, &left[j]);
    processChannel(1, &right[j]);
    ++j;
  }
}

namespace {
using V = __m128d;  // lane 0 left, lane 1 right
inline V pair(double l, double r) { return _mm_set_pd(r, l); }
inline V splat(double x) { return _mm_set1_pd(x); }
inline V add(V a, V b) { return _mm_add_pd(a, b); }
inline V sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm_mul_pd(a, b); }
inline V zeroNaN(V x) { return _mm_andnot_pd(_mm_cmpunord_pd(x, x), x); }

// Filter::process on both channels: the same operations in the same order.
struct Biquad {
  V b0, b1, a1, a2, x1, x2, y1, y2;
  Biquad(const Filter& l, const Filter& r)
      : b0(pair(l.b0, r.b0)), b1(pair(l.b1, r.b1)), a1(pair(l.a1, r.a1)), a2(pair(l.a2, r.a2)),
        x1(pair(l.x1, r.x1)), x2(pair(l.x2, r.x2)), y1(pair(l.y1, r.y1)), y2(pair(l.y2, r.y2)) {}
  V process(V x) {
    x = zeroNaN(x);
    V y = add(add(add(mul(b1, x1), mul(b0, add(x, x2))), mul(a1, y1)), mul(a2, y2));
    y = zeroNaN(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void store(Filter& l, Filter& r) const {
    _mm_storel_pd(&l.x1, x1), _mm_storeh_pd(&r.x1, x1);
    _mm_storel_pd(&l.x2, x2), _mm_storeh_pd(&r.x2, x2);
    _mm_storel_pd(&l.y1, y1), _mm_storeh_pd(&r.y1, y1);
    _mm_storel_pd(&l.y2, y2), _mm_storeh_pd(&r.y2, y2);
  }
};

// hermite's coefficients of four points, x0 the oldest, computed as hermite computes them.
struct Cubic {
  V x1, c1, c2, c3;
  Cubic(V x0, V x1_, V x2, V x3) : x1(x1_) {
    c1 = mul(splat(0.5), sub(x2, x0));
    c2 = sub(add(sub(mul(splat(2.0), x2), mul(splat(2.5), x1)), x0), mul(splat(0.5), x3));
    c3 = add(mul(splat(0.5), sub(x3, x0)), mul(splat(1.5), sub(x1, x2)));
  }
  V at(V t) const {
    const V tt = mul(t, t);
    return add(add(add(x1, mul(t, c1)), mul(tt, c2)), mul(mul(tt, t), c3));
  }
};
}  // namespace

int Chorus::processPair(double* left, double* right, int j, int frames) {
  switch (instructionSet) {
    case isa::Set::kAvx512: return pairRunAvx512(left, right, j, frames);
    case isa::Set::kAvx2: return pairRunAvx2(left, right, j, frames);
    case isa::Set::kBaseline: break;
  }
  return pairRun(left, right, j, frames);
}

VELKARIS_TARGET_AVX2 int Chorus::pairRunAvx2(double* left, double* right, int j, int frames) {
  return pairRun(left, right, j, frames);
}
VELKARIS_TARGET_AVX512 int Chorus::pairRunAvx512(double* left, double* right, int j, int frames) {
  return pairRun(left, right, j, frames);
}

inline int Chorus::pairRun(double* left, double* right, int j, int frames) {
  Biquad in(inFilter[0], inFilter[1]), fbk(feedbackFilter[0], feedbackFilter[1]);
  V ih[4], oh[4];
  for (int k = 0; k < 4; ++k) {
    ih[k] = pair(inHist[0][k], inHist[1][k]);
    oh[k] = pair(outHist[0][k], outHist[1][k]);
  }
  double* l0 = line[0].get();
  double* l1 = line[1].get();
  double a = acc[0];
  int32_t i = index[0];
  int32_t z0 = zeroRun[0], z1 = zeroRun[1];
  const V fbGain = splat(feedback), dryGain = splat(dry), wetGain = splat(wet);
  const V lo = splat(-3.0), hi = splat(3.0);
  for (const int first = j; j < frames; ++j) {
    if (j > first && skipSilence && isPositiveZero(left[j]) && isPositiveZero(right[j]) &&
        z0 >= size && z1 >= size)
      break;  // the lines may hold only zeros: the caller decides
    const V x = pair(left[j], right[j]);
    ih[0] = ih[1], ih[1] = ih[2], ih[2] = ih[3], ih[3] = in.process(x);
    const Cubic input(ih[0], ih[1], ih[2], ih[3]);
    while (a < 1.0) {
      if (--i < 0) i = size - 1;
      const V r = fbk.process(pair(l0[i], l1[i]));
      oh[0] = oh[1], oh[1] = oh[2], oh[2] = oh[3], oh[3] = r;
      // r is never NaN: the clip as r < -3 ? -3 : (r > 3 ? 3 : r).
      const V fb = _mm_max_pd(_mm_min_pd(r, hi), lo);
      const V w = add(input.at(splat(a)), mul(fb, fbGain));
      _mm_storel_pd(&l0[i], w);
      _mm_storeh_pd(&l1[i], w);
      // From the register, not the line: reading the line back would wait on the store.
      const __m128i bits = _mm_castpd_si128(w);
      const int64_t w0 = _mm_cvtsi128_si64(bits), w1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(bits, bits));
      z0 = w0 == 0 ? (z0 < size ? z0 + 1 : size) : 0;
      z1 = w1 == 0 ? (z1 < size ? z1 + 1 : size) : 0;
      a += step;
    }
    a -= 1.0;
    const V out = Cubic(oh[0], oh[1], oh[2], oh[3]).at(splat(1.0 - a * invStep));
    const V y = add(mul(dryGain, x), mul(wetGain, out));
    _mm_storel_pd(&left[j], y);
    _mm_storeh_pd(&right[j], y);
  }
  in.store(inFilter[0], inFilter[1]);
  fbk.store(feedbackFilter[0], feedbackFilter[1]);
  for (int k = 0; k < 4; ++k) {
    _mm_storel_pd(&inHist[0][k], ih[k]), _mm_storeh_pd(&inHist[1][k], ih[k]);
    _mm_storel_pd(&outHist[0][k], oh[k]), _mm_storeh_pd(&outHist[1][k], oh[k]);
  }
  acc[0] = acc[1] = a;
  index[0] = index[1] = i;
  zeroRun[0] = z0;
  zeroRun[1] = z1;
  return j;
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
