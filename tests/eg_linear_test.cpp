#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "eg_linear.h"
#include "numeric.h"
#include "support/eg.h"

namespace {

constexpr double kFs = 44100.0;

using testsupport::makeEG;
using testsupport::samplesInStage;

TEST(LinearEG, InstantAttackAndDecayToHalf) {
  LinearEG eg = makeEG<LinearEG>(0, 0, 0.5, 0.1);
  eg.start();
  const double levels[] = {1.0, 1.0, 0.5, 0.5, 0.5};
  const int stages[] = {1, 2, 3, 3, 3};
  for (int n = 0; n < 5; ++n) {
    eg.update();
    EXPECT_EQ(eg.level, levels[n]) << n;
    EXPECT_EQ(eg.stage, stages[n]) << n;
  }
}

// Stage lengths in samples: a full ramp for setting x lasts x * 10 * fs samples; the decay lasts
// the same whatever the sustain level, the release the same whatever level it starts from.
TEST(LinearEG, StageTimesFollowTheSettings) {
  const struct {
    double a, d, s, r;
  } cases[] = {{0.1, 0.05, 0.5, 0.02}, {0.01, 0.2, 0.0, 0.3}, {0.25, 0.01, 0.8, 0.001}};
  for (const auto& c : cases) {
    LinearEG eg = makeEG<LinearEG>(c.a, c.d, c.s, c.r);
    eg.start();
    // The attack ends on the first sample above 1: one past the ramp (rounding may end it on it).
    const double ta = c.a * 10 * kFs, td = c.d * 10 * kFs, tr = c.r * 10 * kFs;
    EXPECT_NEAR(samplesInStage(eg), ta + 1, 1.0) << c.a;
    EXPECT_EQ(eg.stage, LinearEG::kDecay);
    EXPECT_NEAR(samplesInStage(eg), td, 1.0) << c.d;
    EXPECT_EQ(eg.stage, LinearEG::kSustain);
    EXPECT_EQ(eg.level, c.s);
    eg.update();
    EXPECT_EQ(eg.level, c.s);
    if (c.s > 0) {
      eg.stop();
      EXPECT_EQ(eg.stage, LinearEG::kRelease);
      EXPECT_NEAR(samplesInStage(eg), tr, 1.0) << c.r;
    } else {
      eg.stop();  // already at 0: off at once
    }
    EXPECT_FALSE(eg.isOn());
    EXPECT_EQ(eg.level, 0.0);
  }
}

TEST(LinearEG, InstantReleaseEndsAfterOneSample) {
  LinearEG eg = makeEG<LinearEG>(0, 0, 0.7, 0);
  eg.start();
  for (int n = 0; n < 5; ++n) eg.update();
  eg.stop();
  EXPECT_TRUE(eg.isOn());
  eg.update();
  EXPECT_EQ(eg.level, 0.0);
  EXPECT_FALSE(eg.isOn());
}

TEST(LinearEG, SetReleaseDuringReleaseRestartsTheSlopeFromTheLevel) {
  for (double sustain : {0.4, 0.0}) {
    LinearEG eg = makeEG<LinearEG>(0.0, 0.01, sustain, 0.2);
    eg.start();
    // Stop at level 0.4: held there by the sustain, or on the way down to a sustain of 0.
    eg.update();
    while (eg.level > 0.4) eg.update();
    EXPECT_EQ(eg.stage, sustain > 0 ? LinearEG::kSustain : LinearEG::kDecay);
    eg.stop();
    for (int n = 0; n < 100; ++n) eg.update();
    const double at = eg.level;
    const double t = 0.05 * 10 * kFs;  // 22050 samples for a full ramp
    eg.setRelease(0.05);
    EXPECT_NEAR(eg.delta, -at / t, 1e-15);
    EXPECT_NEAR(samplesInStage(eg), t, 1.0) << sustain;
  }
}

TEST(LinearEG, SettersActOnTheRunningStage) {
  LinearEG eg = makeEG<LinearEG>(0.1, 0.1, 0.5, 0.1);
  eg.start();
  eg.update();
  eg.setAttack(0.2);  // in the attack: new slope at once
  EXPECT_DOUBLE_EQ(eg.delta, 1.0 / (0.2 * 10 * kFs));
  eg.setDecay(0.3);  // not running: stored only
  EXPECT_DOUBLE_EQ(eg.delta, 1.0 / (0.2 * 10 * kFs));
  EXPECT_EQ(eg.decay, 0.3);
  while (eg.stage == LinearEG::kAttack) eg.update();
  EXPECT_DOUBLE_EQ(eg.delta, (0.5 - 1.0) / (0.3 * 10 * kFs));
  eg.setDecay(0.0);
  EXPECT_DOUBLE_EQ(eg.delta, -0.5);
  eg.update();
  EXPECT_EQ(eg.stage, LinearEG::kSustain);
}

TEST(LinearEG, SustainChangeInDecayKeepsTheSlopeAndEndsAtTheNewLevel) {
  LinearEG eg = makeEG<LinearEG>(0.0, 0.1, 0.2, 0.1);
  eg.start();
  eg.update();
  eg.update();
  ASSERT_EQ(eg.stage, LinearEG::kDecay);
  const double slope = eg.delta;
  eg.setSustain(0.6);
  EXPECT_EQ(eg.delta, slope);
  const int n = samplesInStage(eg);
  EXPECT_EQ(eg.level, 0.6);
  EXPECT_NEAR(n, 0.4 / 0.8 * 0.1 * 10 * kFs, 1.0);
}

TEST(LinearEG, SustainChangeInSustainLeavesTheLevel) {
  LinearEG eg = makeEG<LinearEG>(0.0, 0.0, 0.3, 0.1);
  eg.start();
  for (int n = 0; n < 4; ++n) eg.update();
  ASSERT_EQ(eg.stage, LinearEG::kSustain);
  eg.setSustain(0.9);
  for (int n = 0; n < 100; ++n) eg.update();
  EXPECT_EQ(eg.level, 0.3);
  eg.setSustain(0.1);
  eg.update();
  EXPECT_EQ(eg.level, 0.3);
}

TEST(LinearEG, SettingsOutsideTheirRangeAreClamped) {
  LinearEG eg;
  const struct {
    double in, stored;
  } cases[] = {{0.5, 0.5}, {-0.2, 0.0}, {1.5, 1.0}, {std::nan(""), 0.0}};
  for (const auto& c : cases) {
    eg.setAttack(c.in);
    eg.setDecay(c.in);
    eg.setSustain(c.in);
    eg.setRelease(c.in);
    EXPECT_EQ(eg.attack, c.stored);
    EXPECT_EQ(eg.decay, c.stored);
    EXPECT_EQ(eg.sustain, c.stored);
    EXPECT_EQ(eg.release, c.stored);
  }
}

}  // namespace
