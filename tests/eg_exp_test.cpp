#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "eg_exp.h"
#include "numeric.h"
#include "support/eg.h"

namespace {

constexpr double kFs = 44100.0;

using testsupport::makeEG;
using testsupport::samplesInStage;

double coefOf(double x, double fs) { return (std::pow(5.0, 3.3 - 7.5 * x) + 0.05) * std::log(10.0) / fs; }

TEST(ExpEG, InstantAttackReachesOneOnSample217) {
  ExpEG eg = makeEG<ExpEG>(0, 0.5, 0.5, 0.5);
  eg.start();
  for (int n = 1; n <= 216; ++n) {
    eg.update();
    ASSERT_LT(eg.level, 1.0) << n;
    ASSERT_EQ(eg.stage, ExpEG::kAttack);
  }
  eg.update();
  EXPECT_EQ(eg.level, 1.0);
  EXPECT_EQ(eg.stage, ExpEG::kDecay);
  EXPECT_EQ(eg.target, 0.5);
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.5, kFs));
}

// A full attack from 0 and a full release from 1 take ln 10 / -ln(1 - c) samples, about
// 1 / (5^(3.3 - 7.5 x) + 0.05) seconds.
TEST(ExpEG, AttackAndReleaseTimes) {
  const struct {
    double x, seconds;
  } cases[] = {{0.0, 0.0049}, {0.25, 0.100}, {0.5, 1.87}, {0.75, 13.6}, {1.0, 19.5}};
  for (const auto& c : cases) {
    const double exact = std::log(10.0) / -std::log(1.0 - coefOf(c.x, kFs));
    ExpEG eg = makeEG<ExpEG>(c.x, 0.0, 1.0, c.x);
    eg.start();
    const int attack = samplesInStage(eg, 1000000);
    EXPECT_EQ(attack, static_cast<int>(std::ceil(exact))) << c.x;
    EXPECT_NEAR(attack / kFs, c.seconds, c.seconds * 0.02) << c.x;
    // Sustain 1: the decay has nothing to do and the level stays exactly 1.
    for (int n = 0; n < 100; ++n) eg.update();
    EXPECT_EQ(eg.level, 1.0);
    eg.stop();
    EXPECT_EQ(eg.stage, ExpEG::kRelease);
    const int release = samplesInStage(eg, 1000000);
    EXPECT_NEAR(release, exact, 1.0) << c.x;
    EXPECT_FALSE(eg.isOn());
    EXPECT_EQ(eg.level, 0.0);
  }
}

TEST(ExpEG, DecayApproachesTheSustainWithoutReachingIt) {
  ExpEG eg = makeEG<ExpEG>(0.0, 0.1, 0.3, 0.5);
  eg.start();
  samplesInStage(eg);
  for (int n = 0; n < 44100; ++n) eg.update();
  EXPECT_EQ(eg.stage, ExpEG::kDecay);
  EXPECT_GT(eg.level, 0.3);
  EXPECT_NEAR(eg.level, 0.3, 1e-6);
}

TEST(ExpEG, LoweringTheSustainInDecayGlidesDown) {
  ExpEG eg = makeEG<ExpEG>(0.0, 0.0, 0.8, 0.5);
  eg.start();
  samplesInStage(eg);
  for (int n = 0; n < 5000; ++n) eg.update();
  ASSERT_NEAR(eg.level, 0.8, 1e-9);
  eg.setSustain(0.2);
  EXPECT_EQ(eg.target, 0.2);
  const double before = eg.level;
  eg.update();
  // A glide, not a jump: one sample covers the fraction coef of the way.
  EXPECT_DOUBLE_EQ(eg.level, before + (0.2 - before) * coefOf(0.0, kFs));
  double prev = eg.level;
  for (int n = 0; n < 5000; ++n) {
    eg.update();
    ASSERT_LE(eg.level, prev);
    prev = eg.level;
  }
  EXPECT_NEAR(eg.level, 0.2, 1e-9);
}

TEST(ExpEG, SettersActOnTheRunningStage) {
  ExpEG eg = makeEG<ExpEG>(0.3, 0.3, 0.5, 0.3);
  eg.setSustain(0.6);  // off: stored only
  EXPECT_EQ(eg.target, 0.0);
  eg.start();
  eg.update();
  eg.setAttack(0.1);
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.1, kFs));
  eg.setRelease(0.9);  // not running
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.1, kFs));
  samplesInStage(eg);
  ASSERT_EQ(eg.stage, ExpEG::kDecay);
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.3, kFs));
  eg.setDecay(0.05);
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.05, kFs));
  eg.stop();
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.9, kFs));
  EXPECT_EQ(eg.target, -1.0 / 9.0);
  eg.setRelease(0.2);
  EXPECT_DOUBLE_EQ(eg.coef, coefOf(0.2, kFs));
  eg.setSustain(0.9);  // in the release: the target stays
  EXPECT_EQ(eg.target, -1.0 / 9.0);
}

// With sustain 0 the decay runs towards 0 forever. Under flush-to-zero it must settle on a normal
// number (or 0), never on a denormal that would slow every following sample.
TEST(ExpEG, DecayToZeroNeverGoesDenormal) {
  num::ScopedFlushDenormals ftz;
  ExpEG eg = makeEG<ExpEG>(0.0, 0.0, 0.0, 0.5);
  eg.start();
  for (int n = 0; n < 200000; ++n) {
    eg.update();
    ASSERT_NE(std::fpclassify(eg.level), FP_SUBNORMAL) << n;
  }
  EXPECT_EQ(eg.stage, ExpEG::kDecay);
  EXPECT_LT(eg.level, 1e-300);
}

// At a very low sample rate the per-sample fraction would pass 1 and the decay would oscillate
// around its target and grow; the fraction stops at 1.
TEST(ExpEG, LowSampleRateStaysBounded) {
  ExpEG eg;
  eg.setSampleRate(100.0);
  eg.setAttack(0.0);
  eg.setDecay(0.0);
  eg.setSustain(0.5);
  EXPECT_LE(eg.coefFor(0.0), 1.0);
  eg.start();
  for (int n = 0; n < 1000; ++n) {
    eg.update();
    ASSERT_GE(eg.level, 0.0);
    ASSERT_LE(eg.level, 1.0);
  }
  EXPECT_EQ(eg.level, 0.5);
}

}  // namespace
