#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "dcf.h"
#include "numeric.h"
#include "synth.h"
#include "support/measure.h"

namespace {

using Properties::DCFType;

constexpr double kFs = 44100.0;

// Renders a mono signal through both channels; returns the left output (right is checked equal).
std::vector<double> render(DCF& f, const std::vector<double>& in, int pitchOffset = 0) {
  num::ScopedFlushDenormals ftz;
  std::vector<double> out(in.size());
  for (size_t n = 0; n < in.size(); ++n) {
    double l = in[n], r = in[n];
    f.process(&l, &r, pitchOffset);
    EXPECT_EQ(l, r);
    out[n] = l;
  }
  return out;
}

std::vector<double> sine(double hz, size_t n, double amp = 1.0) { return testsupport::sineSignal(n, hz, kFs, amp); }

// Amplitude of the component at hz over the last `len` samples (one DFT bin; len holds whole
// periods of hz in the tests below).
double amplitudeAt(const std::vector<double>& y, double hz, size_t len) {
  return testsupport::toneAmplitude(y.data() + (y.size() - len), len, hz, kFs);
}

double dB(double x) { return 20.0 * std::log10(x); }

DCF makeFilter(DCFType t, int cutoff, double resonance) {
  DCF f;
  f.setType(t);
  f.setCutoff(cutoff, false);
  f.setResonance(resonance);
  return f;
}

int pitchOfNote(int note) { return note * 128; }

TEST(DCFClamp, SoftClipValues) {
  struct Case {
    double v, expected;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {5.0, 5.0 * 28.0 / 36.0},  // t = 1: 1 * 28 / 36
      {-5.0, -5.0 * 28.0 / 36.0},
      {15.0, 5.0},  // t = 3 meets the saturation exactly
      {15.000001, 5.0},
      {-15.0, -5.0},
      {1e9, 5.0},
      {-1e9, -5.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(DCF::clamp(c.v), c.expected, 1e-12) << c.v;
  // Nearly linear for small signals.
  EXPECT_NEAR(DCF::clamp(1e-3), 1e-3, 1e-9);
}

// The coefficients of one pitch, pinned with numbers worked out by hand.
TEST(DCFCoefficients, FormulasAtKnownPitches) {
  struct Case {
    DCFType type;
    int pitch;
    double hz;
    double resonance;
    double R;  // resonance scaler expected at hz
  };
  const Case cases[] = {
      {Properties::kLowpass24, pitchOfNote(69), 440.0, 1.0, 4.1},
      {Properties::kLowpass24, pitchOfNote(84), 1046.502, 1.0, 4.1 + 546.502 * (4.005 - 4.1) / 1500.0},
      {Properties::kLowpass24, pitchOfNote(102), 2959.955, 1.0, 4.005},
      {Properties::kLowpass12, pitchOfNote(69), 440.0, 0.7, 4.1},
      {Properties::kHighpass24, pitchOfNote(84), 1046.502, 0.25, 4.1 + 546.502 * (4.005 - 4.1) / 1500.0},
  };
  for (const auto& c : cases) {
    DCF f = makeFilter(c.type, c.pitch, c.resonance);
    double l = 0, r = 0;
    f.process(&l, &r, 0);
    const auto k = f.coefficients();
    const double w = 2 * std::numbers::pi * c.hz / kFs;
    const double h = 1.0 / (w + 2.0);
    const double g = c.type == Properties::kHighpass24 ? 2.0 * h : w * h;
    const double kk = (c.type == Properties::kLowpass12 ? 0.985 : 1.0) * c.resonance * c.R;
    EXPECT_NEAR(k.g, g, 1e-12) << c.pitch;
    EXPECT_NEAR(k.a, (w - 2.0) * h, 1e-12) << c.pitch;
    EXPECT_NEAR(k.g4, g * g * g * g, 1e-12) << c.pitch;
    EXPECT_NEAR(k.k, kk, 1e-12) << c.pitch;
    EXPECT_NEAR(k.den, 1.0 / (1.0 + kk * g * g * g * g), 1e-12) << c.pitch;
  }
}

TEST(DCFCoefficients, GainCompensation) {
  const struct {
    double resonance, gainComp;
  } cases[] = {{0.0, 1.0}, {0.25, 1.75}, {0.5, 2.0}, {0.75, 1.75}, {1.0, 1.0}};
  for (const auto& c : cases) {
    DCF f = makeFilter(Properties::kLowpass24, 6000, c.resonance);
    double l = 0, r = 0;
    f.process(&l, &r, 0);
    EXPECT_DOUBLE_EQ(f.coefficients().gainComp, c.gainComp) << c.resonance;
  }
}

// Measured: a small DC input settles at gainComp / (1 + k) (unity poles at DC, the clip linear).
// At resonance 1 the loop gain is above 4 and the filter oscillates, so only 0 and 0.5 are rendered.
TEST(DCFCoefficients, GainCompensationOnDC) {
  const struct {
    double resonance, gain;
  } cases[] = {{0.0, 1.0}, {0.5, 2.0 / (1.0 + 0.5 * 4.1)}};
  for (const auto& c : cases) {
    DCF f = makeFilter(Properties::kLowpass24, pitchOfNote(60), c.resonance);
    const auto y = render(f, std::vector<double>(44100, 1e-3));
    EXPECT_NEAR(y.back() / 1e-3, c.gain, 1e-6) << c.resonance;
  }
}

TEST(DCFCoefficients, PitchIsClampedToTheTable) {
  const struct {
    int cutoff, offset, same;
  } cases[] = {{0, -20, 0}, {100, -120, 0}, {17280, 2720, 17280}, {10000, 10000, 17280},
               {INT_MAX, INT_MAX, 17280}, {INT_MIN, INT_MIN, 0}, {INT_MAX, INT_MIN, 0}};
  for (const auto& c : cases) {
    DCF a = makeFilter(Properties::kLowpass24, c.cutoff, 0.5);
    DCF b = makeFilter(Properties::kLowpass24, c.same, 0.5);
    double l = 0, r = 0;
    a.process(&l, &r, c.offset);
    b.process(&l, &r, 0);
    EXPECT_EQ(a.coefficients().g, b.coefficients().g) << c.cutoff << " " << c.offset;
    EXPECT_EQ(a.coefficients().k, b.coefficients().k) << c.cutoff << " " << c.offset;
  }
}

// At resonance 0 the ladder is four one-pole sections in series: compare with a plain cascade.
TEST(DCFResponse, ResonanceZeroIsFourOnePoles) {
  for (DCFType t : {Properties::kLowpass24, Properties::kLowpass12, Properties::kHighpass24}) {
    DCF f = makeFilter(t, pitchOfNote(72), 0.0);
    const auto in = sine(700.0, 2000);
    const auto y = render(f, in);
    const auto k = f.coefficients();
    const bool hp = t == Properties::kHighpass24;
    double s[4] = {0.0, 0.01, 0.0, -0.01};
    for (size_t n = 0; n < in.size(); ++n) {
      double v = in[n], tap2 = 0;
      for (int i = 0; i < 4; ++i) {
        const double out = k.g * v + s[i];
        s[i] = (hp ? -k.g * v : k.g * v) - k.a * out;
        v = out;
        if (i == 1) tap2 = out;
      }
      const double expected = t == Properties::kLowpass12 ? tap2 : v;
      ASSERT_NEAR(y[n], expected, 1e-9) << "type " << t << " sample " << n;
    }
  }
}

// The per-sample arithmetic written out plainly, one channel at a time: the filter must match it
// to the bit in every mode, with resonance, a moving cutoff and loud input driving the clip.
TEST(DCFResponse, MatchesThePlainPerSampleAlgorithm) {
  auto cond = [](double v, double off) { return std::isfinite(v) ? v + off : 0.0; };
  for (DCFType t : {Properties::kLowpass24, Properties::kLowpass12, Properties::kHighpass24}) {
    DCF f = makeFilter(t, pitchOfNote(64), 0.9);
    double s[2][4] = {{0.0, 0.01, 0.0, -0.01}, {0.0, 0.01, 0.0, -0.01}};
    double offset = 1e-13;
    for (int n = 0; n < 20000; ++n) {
      double io[2] = {40.0 * std::sin(0.03 * n), (n % 97 == 0) ? std::nan("") : 3.0 * std::cos(0.011 * n)};
      double l = io[0], r = io[1];
      f.process(&l, &r, (n * 37) % 4000 - 2000);
      const auto k = f.coefficients();
      for (int c = 0; c < 2; ++c) {
        const double x = cond(io[c], offset);
        double* z = s[c];
        for (int i = 0; i < 4; ++i) z[i] = cond(z[i], offset);
        const double S = ((z[0] * k.g + z[1]) * k.g + z[2]) * k.g + z[3];
        const double y = (k.g4 * x + S) * k.den;
        const double u = x - k.k * DCF::clamp(y);
        double in = u, tap2 = 0;
        for (int i = 0; i < 4; ++i) {
          const double out = k.g * in + z[i];
          z[i] = (t == Properties::kHighpass24 ? -k.g * in : k.g * in) - k.a * out;
          in = out;
          if (i == 1) tap2 = out;
        }
        io[c] = (t == Properties::kLowpass12 ? tap2 : y) * k.gainComp;
      }
      offset = -offset;
      ASSERT_EQ(l, io[0]) << t << " sample " << n;
      ASSERT_EQ(r, io[1]) << t << " sample " << n;
    }
  }
}

// Gain at DC, and the fall per octave away from the cutoff, of each mode without resonance.
TEST(DCFResponse, DCGainAndSlopePerOctave) {
  const struct {
    DCFType type;
    double dcGain;
    int cutoffNote;       // 30 is 46.249 Hz, 95 is 2.093 kHz
    double near, far;     // an octave apart, both well past the cutoff
    double dbPerOctave;   // far relative to near
    double tolerance;
  } cases[] = {{Properties::kLowpass24, 1.0, 30, 1000.0, 2000.0, -24.0, 0.3},
               {Properties::kLowpass12, 1.0, 30, 1000.0, 2000.0, -12.0, 0.3},
               {Properties::kHighpass24, 0.0, 95, 250.0, 125.0, -24.0, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    DCF dc = makeFilter(c.type, pitchOfNote(c.cutoffNote), 0.0);
    EXPECT_NEAR(render(dc, std::vector<double>(44100, 1.0)).back(), c.dcGain, 1e-9);
    DCF f1 = makeFilter(c.type, pitchOfNote(c.cutoffNote), 0.0);
    DCF f2 = makeFilter(c.type, pitchOfNote(c.cutoffNote), 0.0);
    const double a1 = amplitudeAt(render(f1, sine(c.near, 88200)), c.near, 44100);
    const double a2 = amplitudeAt(render(f2, sine(c.far, 88200)), c.far, 44100);
    EXPECT_NEAR(dB(a2) - dB(a1), c.dbPerOctave, c.tolerance);
  }
  // Four poles: (46.249 / 1000)^4 in the analog prototype; the high-pass passes far above its
  // cutoff at unity.
  DCF lp = makeFilter(Properties::kLowpass24, pitchOfNote(30), 0.0);
  EXPECT_NEAR(dB(amplitudeAt(render(lp, sine(1000.0, 88200)), 1000.0, 44100)),
              dB(std::pow(46.249 / 1000.0, 4)), 0.5);
  DCF hp = makeFilter(Properties::kHighpass24, pitchOfNote(30), 0.0);
  EXPECT_NEAR(dB(amplitudeAt(render(hp, sine(5000.0, 88200)), 5000.0, 44100)), 0.0, 0.05);
}

TEST(DCFResponse, CutoffIsWhereEachPoleIsDown3dB) {
  // Four poles at the cutoff: -12 dB for the 24 dB modes, -6 dB at the 12 dB tap.
  const struct {
    DCFType type;
    double expectedDb;
  } cases[] = {{Properties::kLowpass24, -12.04}, {Properties::kLowpass12, -6.02},
               {Properties::kHighpass24, -12.04}};
  for (const auto& c : cases) {
    DCF f = makeFilter(c.type, pitchOfNote(69), 0.0);
    const double amp = amplitudeAt(render(f, sine(440.0, 88200)), 440.0, 44100);
    EXPECT_NEAR(dB(amp), c.expectedDb, 0.15) << c.type;
  }
}

TEST(DCFResponse, ResonancePeaksAtTheCutoff) {
  // Resonance 0.8 boosts the cutoff against resonance 0 (same gain compensation at 0.2 and 0.8).
  DCF flat = makeFilter(Properties::kLowpass24, pitchOfNote(69), 0.2);
  DCF peak = makeFilter(Properties::kLowpass24, pitchOfNote(69), 0.8);
  const double af = amplitudeAt(render(flat, sine(440.0, 88200, 0.1)), 440.0, 44100);
  const double ap = amplitudeAt(render(peak, sine(440.0, 88200, 0.1)), 440.0, 44100);
  EXPECT_GT(dB(ap) - dB(af), 6.0);
}

TEST(DCFResonance, FullResonanceStaysBoundedForTenSeconds) {
  for (DCFType t : {Properties::kLowpass24, Properties::kLowpass12, Properties::kHighpass24}) {
    for (int cutoff : {0, pitchOfNote(40), pitchOfNote(69), pitchOfNote(100), DCF::kMaxPitch}) {
      DCF f = makeFilter(t, cutoff, 1.0);
      std::vector<double> in(441000, 0.0);
      in[0] = 1.0;
      const auto y = render(f, in);
      double peak = 0;
      bool finite = true;
      for (double v : y) {
        finite = finite && std::isfinite(v);
        peak = std::max(peak, std::fabs(v));
      }
      EXPECT_TRUE(finite) << t << " " << cutoff;
      EXPECT_LT(peak, 10.0) << t << " " << cutoff;
    }
  }
}

// The ladder rings on by itself once its feedback k passes 4: at resonance 1, k is 4.1 below
// 500 Hz and 4.005 above 2 kHz (the 12 dB tap takes 0.985 of that). A kick, then silence: a filter
// past the threshold keeps a tone at its cutoff, one below it dies away.
TEST(DCFResonance, SelfOscillatesOnlyAboveFeedbackFour) {
  const struct {
    DCFType type;
    double hz;
    double resonance;
    bool rings;  // k = resonance x 4.1 (or 4.005) x (0.985 for Lowpass 12)
  } cases[] = {
      {Properties::kLowpass24, 440.0, 1.0, true},    // 4.1
      {Properties::kLowpass24, 3000.0, 1.0, true},   // 4.005
      {Properties::kLowpass12, 440.0, 1.0, true},    // 4.0385
      {Properties::kLowpass12, 3000.0, 1.0, false},  // 3.945
      {Properties::kLowpass24, 440.0, 0.95, false},  // 3.895
      {Properties::kLowpass24, 3000.0, 0.95, false}, // 3.805
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.hz << " Hz, resonance "
                                    << c.resonance);
    const int cutoff = num::toInt(std::round(6900.0 * 128 / 100 + 12 * 128 * std::log2(c.hz / 440.0)));
    DCF f = makeFilter(c.type, cutoff, c.resonance);
    std::vector<double> in(2 * 44100, 0.0);
    in[0] = 1.0;
    const auto y = render(f, in);
    // The last half second: its level, and where its strongest component lies.
    const size_t n = 22050, from = y.size() - n;
    double sum = 0;
    for (size_t i = from; i < y.size(); ++i) sum += y[i] * y[i];
    const double rmsDb = dB(std::sqrt(sum / n) + 1e-300);
    if (c.rings) {
      EXPECT_GT(rmsDb, -20.0);
      double best = 0, bestHz = 0;
      for (double hz = c.hz * 0.8; hz <= c.hz * 1.2; hz += c.hz * 0.005) {
        const double a = testsupport::hannAmplitude(y.data() + from, n, hz, kFs);
        if (a > best) best = a, bestHz = hz;
      }
      EXPECT_NEAR(bestHz, c.hz, c.hz * 0.05);
    } else {
      EXPECT_LT(rmsDb, -120.0);
    }
  }
}

TEST(DCFResonance, LoudInputStaysBoundedByTheClip) {
  DCF f = makeFilter(Properties::kLowpass24, pitchOfNote(60), 1.0);
  const auto y = render(f, sine(100.0, 44100, 1000.0));
  for (double v : y) ASSERT_TRUE(std::isfinite(v));
}

TEST(DCFGlide, MovesOneUnitPerSample) {
  DCF f = makeFilter(Properties::kLowpass24, 1000, 0.3);
  f.setCutoff(1010, true);
  for (int n = 1; n <= 10; ++n) {
    double l = 0.1, r = 0.1;
    f.process(&l, &r, 0);
    EXPECT_EQ(f.getCutoffCurrent(), 1000 + n);
    DCF ref = makeFilter(Properties::kLowpass24, 1000 + n, 0.3);
    ref.process(&l, &r, 0);
    EXPECT_EQ(f.coefficients().g, ref.coefficients().g);
  }
  double l = 0, r = 0;
  f.process(&l, &r, 0);
  EXPECT_EQ(f.getCutoffCurrent(), 1010);

  f.setCutoff(990, true);
  for (int n = 1; n <= 5; ++n) {
    f.process(&l, &r, 0);
    EXPECT_EQ(f.getCutoffCurrent(), 1010 - n);
  }
  // Without glide the cutoff jumps and the glide stops.
  f.setCutoff(3000, false);
  for (int n = 0; n < 3; ++n) {
    f.process(&l, &r, 0);
    EXPECT_EQ(f.getCutoffCurrent(), 3000);
  }
  // A glide to where the cutoff stands has nothing to do.
  f.setCutoff(3000, true);
  f.process(&l, &r, 0);
  EXPECT_EQ(f.getCutoffCurrent(), 3000);
}

TEST(DCFGlide, FullRangeTakes17280Samples) {
  DCF f = makeFilter(Properties::kLowpass24, 0, 0.0);
  f.setCutoff(DCF::kMaxPitch, true);
  double l = 0, r = 0;
  for (int n = 0; n < DCF::kMaxPitch - 1; ++n) f.process(&l, &r, 0);
  EXPECT_EQ(f.getCutoffCurrent(), DCF::kMaxPitch - 1);
  f.process(&l, &r, 0);
  EXPECT_EQ(f.getCutoffCurrent(), DCF::kMaxPitch);
}

TEST(DCFConditioning, BadInputDoesNotLatch) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (DCFType t : {Properties::kLowpass24, Properties::kLowpass12, Properties::kHighpass24}) {
    for (double b : bad) {
      DCF f = makeFilter(t, pitchOfNote(60), 0.5);
      render(f, sine(220.0, 100));
      double l = b, r = b;
      f.process(&l, &r, 0);
      const auto y = render(f, sine(220.0, 2000));
      for (double v : y) ASSERT_TRUE(std::isfinite(v)) << t << " " << b;
      for (int c = 0; c < 2; ++c)
        for (int p = 0; p < 4; ++p) EXPECT_TRUE(std::isfinite(f.state(c, p)));
    }
  }
}

TEST(DCFConditioning, NaNInputIsFilteredAsZero) {
  DCF a = makeFilter(Properties::kLowpass24, pitchOfNote(60), 0.4);
  DCF b = makeFilter(Properties::kLowpass24, pitchOfNote(60), 0.4);
  render(a, sine(300.0, 50));
  render(b, sine(300.0, 50));
  double la = std::nan(""), ra = 0.25;
  double lb = 0.0, rb = 0.25;
  a.process(&la, &ra, 0);
  b.process(&lb, &rb, 0);
  // Zero gets the 1e-13 offset added, NaN becomes plain 0: equal to far below audibility.
  EXPECT_NEAR(la, lb, 1e-12);
  EXPECT_EQ(ra, rb);
}

TEST(DCFState, TypeChangeRestartsTheStates) {
  DCF f = makeFilter(Properties::kLowpass24, 5000, 0.5);
  render(f, sine(300.0, 100));
  const double before = f.state(0, 0);
  ASSERT_NE(before, 0.0);
  f.setType(Properties::kLowpass24);  // same type: nothing
  EXPECT_EQ(f.state(0, 0), before);
  EXPECT_NE(f.coefficients().g, 0.0);

  f.setType(Properties::kHighpass24);
  const double start[4] = {0.0, 0.01, 0.0, -0.01};
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 4; ++p) EXPECT_EQ(f.state(c, p), start[p]);
  EXPECT_EQ(f.coefficients().g, 0.0);
  EXPECT_EQ(f.coefficients().gainComp, 0.0);
  EXPECT_EQ(f.getCutoffCurrent(), 5000);
  // The next sample computes the high-pass coefficients.
  double l = 0, r = 0;
  f.process(&l, &r, 0);
  DCF ref = makeFilter(Properties::kHighpass24, 5000, 0.5);
  ref.process(&l, &r, 0);
  EXPECT_EQ(f.coefficients().g, ref.coefficients().g);
}

TEST(DCFState, OutOfRangeTypeTakesTheNearestMode) {
  DCF f;
  f.setType(static_cast<DCFType>(7));
  EXPECT_EQ(f.getType(), Properties::kHighpass24);
  f.setType(static_cast<DCFType>(-3));
  EXPECT_EQ(f.getType(), Properties::kLowpass24);
}

TEST(DCFState, ResonanceOutsideItsRangeIsClamped) {
  const struct {
    double in, stored;
  } cases[] = {{0.3, 0.3}, {-1.0, 0.0}, {2.0, 1.0}, {std::nan(""), 0.0}};
  for (const auto& c : cases) {
    DCF f;
    f.setResonance(c.in);
    EXPECT_EQ(f.getResonance(), c.stored) << c.in;
  }
}

TEST(DCFSampleRate, ResetsCutoffAndStatesKeepsTarget) {
  DCF f = makeFilter(Properties::kLowpass24, 5000, 0.5);
  render(f, sine(300.0, 100));
  f.setSampleRate(48000.0);
  EXPECT_EQ(f.getSampleRate(), 48000.0);
  EXPECT_EQ(f.getCutoffCurrent(), 0);
  EXPECT_EQ(f.getCutoffTarget(), 5000);
  EXPECT_EQ(f.state(1, 1), 0.01);
  EXPECT_EQ(f.state(1, 3), -0.01);
  // The pending step is 0 (set without glide): the cutoff stays at 0 until the next setCutoff.
  double l = 0, r = 0;
  for (int n = 0; n < 10; ++n) f.process(&l, &r, 0);
  EXPECT_EQ(f.getCutoffCurrent(), 0);
  f.setCutoff(5000, false);
  f.process(&l, &r, 0);
  EXPECT_EQ(f.getCutoffCurrent(), 5000);
  // Same rate again still resets.
  f.setSampleRate(48000.0);
  EXPECT_EQ(f.getCutoffCurrent(), 0);
}

TEST(DCFSampleRate, EachFilterReadsTablesForItsOwnRate) {
  DCF a = makeFilter(Properties::kLowpass24, pitchOfNote(69), 0.0);
  DCF b = makeFilter(Properties::kLowpass24, pitchOfNote(69), 0.0);
  b.setSampleRate(96000.0);
  b.setCutoff(pitchOfNote(69), false);
  DCF c;  // a later construction must not retune b
  double l = 0, r = 0;
  a.process(&l, &r, 0);
  b.process(&l, &r, 0);
  const double wa = 2 * std::numbers::pi * 440.0 / 44100.0;
  const double wb = 2 * std::numbers::pi * 440.0 / 96000.0;
  EXPECT_NEAR(a.coefficients().g, wa / (wa + 2), 1e-15);
  EXPECT_NEAR(b.coefficients().g, wb / (wb + 2), 1e-15);

  // Tables are shared per rate and follow each rate exactly.
  EXPECT_EQ(DCF::tablesFor(96000.0).get(), DCF::tablesFor(96000.0).get());
  const auto t = DCF::tablesFor(22050.0);
  EXPECT_EQ(t->sampleRate, 22050.0);
  EXPECT_DOUBLE_EQ(t->freq2rad[8832], 2 * std::numbers::pi * 440.0 / 22050.0);
  EXPECT_EQ(t->resoScaler[0], 4.1);
  EXPECT_EQ(t->resoScaler[DCF::kMaxPitch], 4.005);
}

TEST(DCFSampleRate, BadRatesAreIgnored) {
  for (double fs : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0, -48000.0}) {
    DCF f = makeFilter(Properties::kLowpass24, 5000, 0.5);
    double l = 0.5, r = 0.5;
    f.process(&l, &r, 0);
    const double g = f.coefficients().g;
    f.setSampleRate(fs);
    EXPECT_EQ(f.getSampleRate(), 44100.0) << fs;
    EXPECT_EQ(f.getCutoffCurrent(), 5000) << fs;
    f.process(&l, &r, 0);
    EXPECT_EQ(f.coefficients().g, g) << fs;
    EXPECT_TRUE(std::isfinite(l)) << fs;
  }
}

TEST(DCFDenormals, SilentFilterStaysOutOfTheDenormalRange) {
  // Without flush-to-zero too: the alternating offset keeps every state away from denormals.
  for (DCFType t : {Properties::kLowpass24, Properties::kLowpass12, Properties::kHighpass24}) {
    DCF f = makeFilter(t, pitchOfNote(60), 0.0);
    for (int n = 0; n < 200000; ++n) {
      double l = 0, r = 0;
      f.process(&l, &r, 0);
      ASSERT_NE(std::fpclassify(l), FP_SUBNORMAL);
    }
    for (int c = 0; c < 2; ++c)
      for (int p = 0; p < 4; ++p) EXPECT_NE(std::fpclassify(f.state(c, p)), FP_SUBNORMAL);
  }
}

}  // namespace

namespace {

// Instances on different threads create filters and change their rates at the same time (two
// plug-ins in one host): every filter must end up reading tables built for its own rate.
TEST(DCFTablesThreads, ConcurrentRateChangesKeepEachFilterOnItsOwnRate) {
  const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const double fs = rates[(t + round) % 4];
        DCF f;
        f.setSampleRate(fs);
        f.setCutoff(pitchOfNote(69), false);
        double l = 0, r = 0;
        f.process(&l, &r, 0);
        const double w = 2 * std::numbers::pi * 440.0 / fs;
        if (std::fabs(f.coefficients().g - w / (w + 2)) > 1e-15) wrong.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
