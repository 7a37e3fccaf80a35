// Biquad low-pass: coefficients for the two uses in the instrument, measured response, NaN safety.
#include "filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kOscQControl = 0.7071067811865476;  // the oscillator passes this to setQ

struct CoeffCase {
  double fs, fc;
  bool oscillatorQ;
  double a1, a2, b0, b1;
};

// Reference values computed independently from the cookbook low-pass (b = (1-c)/2, 1-c, (1-c)/2;
// a = 1+alpha, -2c, 1-alpha), normalised by a0.
const CoeffCase kCoeffCases[] = {
    {44100, 2000, true, 1.6117219000081222, -0.679445143627401, 0.016930810904819713,
     0.033861621809639426},
    {44100, 7000, false, 0.6807407016876915, -0.254714569108387, 0.14349346685517386,
     0.2869869337103477},
    {48000, 7000, false, 0.7799706256826999, -0.28124186013684965, 0.12531780861353742,
     0.25063561722707484},
};

LowPass makeFilter(double fs, double fc, bool oscillatorQ) {
  LowPass f;
  f.setSampleRate(fs);
  f.setCutoff(fc);
  if (oscillatorQ) f.setQ(kOscQControl);
  return f;
}

// Steady-state gain in dB of the filter for a sine at freq (filter state is consumed).
double measureGainDb(LowPass f, double fs, double freq) {
  const int settle = 20000, n = 44100;
  const double w = 2.0 * std::numbers::pi * freq / fs;
  for (int i = 0; i < settle; ++i) f.process(std::sin(w * i));
  double re = 0, im = 0;
  for (int i = settle; i < settle + n; ++i) {
    const double y = f.process(std::sin(w * i));
    re += y * std::sin(w * i);
    im += y * std::cos(w * i);
  }
  // Projection on a non-integer number of periods leaves a tiny leak; n is long enough.
  return 20.0 * std::log10(2.0 * std::hypot(re, im) / n);
}

}  // namespace

TEST(FilterTest, ConstructionDefaults) {
  LowPass f;
  EXPECT_EQ(f.sampleRate, 44100.0);
  EXPECT_EQ(f.q, 0.7071067811865476);
  EXPECT_EQ(f.a1, 0.0);
  EXPECT_EQ(f.b0, 0.0);
  EXPECT_EQ(f.process(1.0), 0.0);
}

TEST(FilterTest, CoefficientsMatchCookbook) {
  for (const auto& c : kCoeffCases) {
    SCOPED_TRACE(testing::Message() << c.fs << " Hz, fc " << c.fc);
    LowPass f = makeFilter(c.fs, c.fc, c.oscillatorQ);
    EXPECT_NEAR(f.w0, c.fc * 2 * std::numbers::pi / c.fs, 1e-15);
    EXPECT_NEAR(f.q, c.oscillatorQ ? 0.1 + 0.9 * kOscQControl : 0.7071067811865476, 1e-15);
    EXPECT_NEAR(f.a1, c.a1, 1e-14);
    EXPECT_NEAR(f.a2, c.a2, 1e-14);
    EXPECT_NEAR(f.b0, c.b0, 1e-14);
    EXPECT_NEAR(f.b1, c.b1, 1e-14);
  }
}

TEST(FilterTest, SetQMapsControlValue) {
  LowPass f;
  f.setSampleRate(44100);
  f.setCutoff(1000);
  f.setQ(0.0);
  EXPECT_DOUBLE_EQ(f.q, 0.1);
  f.setQ(1.0);
  EXPECT_DOUBLE_EQ(f.q, 1.0);
}

TEST(FilterTest, ResponseAtFrequencies) {
  struct Point {
    double fs, fc;
    bool oscQ;
    double freq, db;
  };
  // Expected dB from |H(e^jw)| of the reference coefficients; the oscillator's filter falls about
  // 12 dB per octave above its cutoff (4, 8 and 16 kHz).
  const Point points[] = {
      {44100, 2000, true, 500, 0.025325098760958266},
      {44100, 2000, true, 2000, -2.657770368069558},
      {44100, 2000, true, 4000, -12.488893553652138},
      {44100, 2000, true, 8000, -25.978929646322428},
      {44100, 2000, true, 16000, -47.22589611585689},
      {44100, 7000, false, 7000, -3.0102999566398125},
      {44100, 7000, false, 16000, -24.071379183738753},
      {48000, 7000, false, 4000, -0.3629286776375892},
      {48000, 7000, false, 16000, -21.85187056061943},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p.fs << "/" << p.fc << " at " << p.freq);
    EXPECT_NEAR(measureGainDb(makeFilter(p.fs, p.fc, p.oscQ), p.fs, p.freq), p.db, 0.02);
  }
}

TEST(FilterTest, SilentAfterSetSampleRateUntilSetCutoff) {
  LowPass f = makeFilter(44100, 2000, true);
  for (int i = 0; i < 10; ++i) f.process(1.0);
  f.setSampleRate(96000);
  EXPECT_EQ(f.q, 0.7071067811865476);
  EXPECT_EQ(f.sampleRate, 96000.0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(f.process(1.0), 0.0);
  f.setCutoff(2000);
  EXPECT_NEAR(f.w0, 2000 * 2 * std::numbers::pi / 96000, 1e-15);
  double y = 0;
  for (int i = 0; i < 100; ++i) y = f.process(1.0);
  EXPECT_GT(y, 0.5);
}

TEST(FilterTest, UnityGainAtDc) {
  for (const auto& c : kCoeffCases) {
    LowPass f = makeFilter(c.fs, c.fc, c.oscillatorQ);
    double y = 0;
    for (int i = 0; i < 5000; ++i) y = f.process(1.0);
    EXPECT_NEAR(y, 1.0, 1e-12);
  }
}

TEST(FilterTest, NanInputActsAsZeroAndNeverEntersState) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LowPass a = makeFilter(44100, 2000, true), b = a;
  for (int i = 0; i < 7; ++i) {
    a.process(0.3 * i);
    b.process(0.3 * i);
  }
  EXPECT_EQ(a.process(nan), b.process(0.0));
  for (double s : {a.x1, a.x2, a.y1, a.y2}) EXPECT_FALSE(std::isnan(s));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a.process(0.5), b.process(0.5));
}

TEST(FilterTest, NanOutputIsReplacedByZero) {
  LowPass f = makeFilter(44100, 2000, true);
  f.y1 = std::numeric_limits<double>::infinity();
  f.y2 = std::numeric_limits<double>::infinity();  // a1 > 0, a2 < 0: inf - inf is NaN
  const double y = f.process(0.0);
  EXPECT_FALSE(std::isnan(y));
  EXPECT_FALSE(std::isnan(f.y1));
}

TEST(FilterTest, ClearKeepsCoefficients) {
  LowPass f = makeFilter(44100, 7000, false);
  const double a1 = f.a1, b0 = f.b0;
  for (int i = 0; i < 5; ++i) f.process(1.0);
  f.clear();
  EXPECT_EQ(f.x1, 0.0);
  EXPECT_EQ(f.y2, 0.0);
  EXPECT_EQ(f.a1, a1);
  EXPECT_EQ(f.b0, b0);
  EXPECT_EQ(f.process(0.0), 0.0);
}
