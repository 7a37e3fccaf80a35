#pragma once
// The voice filter: a stereo four-pole ladder solved with zero-delay feedback, a soft clip in the
// feedback path, three modes and a cutoff that glides one pitch unit per sample.
//
// Per-pitch tables are immutable and shared per sample rate, so filters at different rates (two
// plug-in instances in one process) never read each other's tables. Rebuilding or looking them up
// takes a lock and may allocate; that happens only on construction and on a change of rate, never
// per sample.
#include <cmath>
#include <cstdint>
#include <memory>

#include <emmintrin.h>

namespace Properties {
enum DCFType : int32_t {
  kLowpass24 = 0,
  kLowpass12 = 1,
  kHighpass24 = 2,
};
}  // namespace Properties

class DCF final {
 public:
  static constexpr int kMaxPitch = 17280;
  static constexpr int kTableSize = kMaxPitch + 1;

  // 2*pi*hz/fs and the resonance scaler for each pitch index, built once per sample rate.
  struct Tables {
    double sampleRate = 0.0;
    double freq2rad[kTableSize];
    double resoScaler[kTableSize];
  };
  // The shared tables for fs (built on first use; kept while some filter holds them).
  static std::shared_ptr<const Tables> tablesFor(double fs);

  DCF();

  void setSampleRate(double fs);
  void setType(Properties::DCFType t);
  void setCutoff(int pitch, bool glide);
  void setResonance(double r);

  // One sample of each channel, filtered in place. Hot: called per voice per sample.
  inline void process(double* left, double* right, int pitchOffset);

  double getSampleRate() const { return sampleRate; }
  int getCutoffCurrent() const { return cutoffCurrent; }
  int getCutoffTarget() const { return cutoffTarget; }
  Properties::DCFType getType() const { return static_cast<Properties::DCFType>(type); }
  double getResonance() const { return resonance; }

  // Coefficients and states, exposed for tests.
  struct Coefficients {
    double g4, g, a, k, gainComp, den;
  };
  Coefficients coefficients() const { return {g4, g, a, k, gainComp, den}; }
  // Element 0 left, element 1 right; index 0..3 = s1..s4.
  double state(int channel, int pole) const;

  // The feedback soft clip: 5*c(v/5), saturating at +-5.
  static inline double clamp(double v);

 private:
  // The voice lanes (voice.lanes.cpp) run this filter's state and coefficients side by side.
  friend struct VoiceLaneAccess;
  // No reachable total pitch matches it: the cache key is the pitch after clamping to the table.
  static constexpr int32_t kInvalidPitch = -1;

  void startValues();
  inline void computeCoefficients(int p);
  // Both channels run side by side in one SSE2 register (lane 0 left, lane 1 right): the same
  // operations in the same order as one channel at a time, so the results are identical, at half
  // the instruction count.
  // A non-finite value becomes 0, any other gets the offset added. Infinities count as bad too:
  // an infinite state would otherwise stay infinite in the low-pass poles (g*in - a*y adds two
  // infinities of the same sign) and latch the filter.
  static inline __m128d condition(__m128d v, __m128d off);
  static inline __m128d clamp(__m128d v);

  double sampleRate = 44100.0;
  int32_t cutoffTarget = 0;
  double resonance = 0.0;
  int32_t type = Properties::kLowpass24;
  double g4 = 0.0;
  double g = 0.0;
  double a = 0.0;
  double k = 0.0;
  double gainComp = 0.0;
  double den = 0.0;
  int32_t cutoffCurrent = 0;
  int32_t lastPitch = kInvalidPitch;
  int32_t cutoffStep = 0;
  double s1[2] = {0.0, 0.0};
  double s2[2] = {0.01, 0.01};
  double s3[2] = {0.0, 0.0};
  double s4[2] = {-0.01, -0.01};
  // Alternating +-1e-13 added to the input and every state keeps them out of the denormal range.
  double offset = 1e-13;

  std::shared_ptr<const Tables> tables;
  const double* freq2rad = nullptr;
  const double* resoScaler = nullptr;
};

inline double DCF::clamp(double v) {
  const double t = v / 5.0;
  if (t < -3.0) return -5.0;
  if (t > 3.0) return 5.0;
  const double t2 = t * t;
  return 5.0 * (t * (27.0 + t2) / (27.0 + 9.0 * t2));
}

inline void DCF::computeCoefficients(int p) {
  lastPitch = p;
  const double w = freq2rad[p];
  const double R = resoScaler[p];
  const double h = 1.0 / (w + 2.0);
  k = type == Properties::kLowpass12 ? 0.985 * resonance * R : resonance * R;
  const double d = 2.0 * std::fabs(resonance - 0.5);
  gainComp = 2.0 - d * d;
  a = (w - 2.0) * h;
  g = type == Properties::kHighpass24 ? 2.0 * h : w * h;
  const double g2 = g * g;
  g4 = g2 * g2;
  den = 1.0 / (1.0 + k * g4);
}

inline __m128d DCF::condition(__m128d v, __m128d off) {
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
  const __m128d finite = _mm_cmple_pd(magnitude, _mm_set1_pd(1.7976931348623157e308));
  return _mm_and_pd(finite, _mm_add_pd(v, off));
}

inline __m128d DCF::clamp(__m128d v) {
  const __m128d t = _mm_div_pd(v, _mm_set1_pd(5.0));
  const __m128d t2 = _mm_mul_pd(t, t);
  const __m128d num = _mm_mul_pd(t, _mm_add_pd(_mm_set1_pd(27.0), t2));
  const __m128d dnm = _mm_add_pd(_mm_set1_pd(27.0), _mm_mul_pd(_mm_set1_pd(9.0), t2));
  __m128d r = _mm_mul_pd(_mm_set1_pd(5.0), _mm_div_pd(num, dnm));
  const __m128d low = _mm_cmplt_pd(t, _mm_set1_pd(-3.0));
  const __m128d high = _mm_cmpgt_pd(t, _mm_set1_pd(3.0));
  // One choice after the division instead of two: the bounds are ready long before r, and the
  // filter waits on r every sample.
  const __m128d bound =
      _mm_or_pd(_mm_and_pd(low, _mm_set1_pd(-5.0)), _mm_and_pd(high, _mm_set1_pd(5.0)));
  return _mm_or_pd(_mm_andnot_pd(_mm_or_pd(low, high), r), bound);
}

inline void DCF::process(double* left, double* right, int pitchOffset) {
  if (cutoffCurrent != cutoffTarget) {
    cutoffCurrent += cutoffStep;
    if ((cutoffStep < 0 && cutoffCurrent < cutoffTarget) ||
        (cutoffStep >= 0 && cutoffCurrent > cutoffTarget))
      cutoffCurrent = cutoffTarget;
  }
  // 64-bit sum: cutoff plus an arbitrary offset must not overflow. Pitches outside the table read
  // its ends, so the clamped pitch is the cache key.
  int64_t p = static_cast<int64_t>(cutoffCurrent) + pitchOffset;
  if (p < 0) p = 0;
  if (p > kMaxPitch) p = kMaxPitch;
  if (p != lastPitch) computeCoefficients(static_cast<int>(p));

  const __m128d off = _mm_set1_pd(offset);
  const __m128d vg = _mm_set1_pd(g);
  const __m128d va = _mm_set1_pd(a);
  const __m128d x = condition(_mm_set_pd(*right, *left), off);
  const __m128d z1 = condition(_mm_loadu_pd(s1), off);
  const __m128d z2 = condition(_mm_loadu_pd(s2), off);
  const __m128d z3 = condition(_mm_loadu_pd(s3), off);
  const __m128d z4 = condition(_mm_loadu_pd(s4), off);

  // Linear prediction of the fourth pole's output, solved for the feedback without a delay.
  const __m128d S = _mm_add_pd(
      _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(z1, vg), z2), vg), z3), vg), z4);
  const __m128d y = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(g4), x), S), _mm_set1_pd(den));
  const __m128d u = _mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(k), clamp(y)));

  const __m128d y1 = _mm_add_pd(_mm_mul_pd(vg, u), z1);
  const __m128d y2 = _mm_add_pd(_mm_mul_pd(vg, y1), z2);
  const __m128d y3 = _mm_add_pd(_mm_mul_pd(vg, y2), z3);
  const __m128d y4 = _mm_add_pd(_mm_mul_pd(vg, y3), z4);
  // Low-pass: s = g*in - a*out; high-pass: s = -g*in - a*out.
  const __m128d gin = type == Properties::kHighpass24 ? _mm_set1_pd(-g) : vg;
  _mm_storeu_pd(s1, _mm_sub_pd(_mm_mul_pd(gin, u), _mm_mul_pd(va, y1)));
  _mm_storeu_pd(s2, _mm_sub_pd(_mm_mul_pd(gin, y1), _mm_mul_pd(va, y2)));
  _mm_storeu_pd(s3, _mm_sub_pd(_mm_mul_pd(gin, y2), _mm_mul_pd(va, y3)));
  _mm_storeu_pd(s4, _mm_sub_pd(_mm_mul_pd(gin, y3), _mm_mul_pd(va, y4)));

  const __m128d out =
      _mm_mul_pd(type == Properties::kLowpass12 ? y2 : y, _mm_set1_pd(gainComp));
  _mm_storel_pd(left, out);
  _mm_storeh_pd(right, out);
  offset = -offset;
}
