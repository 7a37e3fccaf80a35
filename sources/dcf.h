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
  // No reachable total pitch matches it: the cache key is the pitch after clamping to the table.
  static constexpr int32_t kInvalidPitch = -1;

  void startValues();
  inline void computeCoefficients(int p);
  inline void processChannel(double* io, int c);
  // Infinities count as bad too: an infinite state would otherwise stay infinite in the low-pass
  // poles (g*in - a*y adds two infinities of the same sign) and latch the filter.
  static inline double condition(double v, double offset) {
    return std::isfinite(v) ? v + offset : 0.0;
  }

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

inline void DCF::processChannel(double* io, int c) {
  const double x = condition(*io, offset);
  const double z1 = s1[c] = condition(s1[c], offset);
  const double z2 = s2[c] = condition(s2[c], offset);
  const double z3 = s3[c] = condition(s3[c], offset);
  const double z4 = s4[c] = condition(s4[c], offset);

  const double S = ((z1 * g + z2) * g + z3) * g + z4;
  const double y = (g4 * x + S) * den;
  const double u = x - k * clamp(y);

  const double y1 = g * u + z1;
  const double y2 = g * y1 + z2;
  const double y3 = g * y2 + z3;
  const double y4 = g * y3 + z4;
  if (type == Properties::kHighpass24) {
    s1[c] = -g * u - a * y1;
    s2[c] = -g * y1 - a * y2;
    s3[c] = -g * y2 - a * y3;
    s4[c] = -g * y3 - a * y4;
  } else {
    s1[c] = g * u - a * y1;
    s2[c] = g * y1 - a * y2;
    s3[c] = g * y2 - a * y3;
    s4[c] = g * y3 - a * y4;
  }
  *io = (type == Properties::kLowpass12 ? y2 : y) * gainComp;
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

  processChannel(left, 0);
  processChannel(right, 1);
  offset = -offset;
}
