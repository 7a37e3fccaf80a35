// What both envelope kinds share, driven through the base class as the voice drives them:
// construction, the two trigger modes, stopping and resetting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "eg_exp.h"
#include "eg_linear.h"
#include "support/eg.h"

namespace {

using testsupport::makeEG;

// Per kind: the per-sample rate at a sample rate, the stages in which a single-triggered envelope
// is held, and the first step of an attack.
template <class E>
struct Kind;
template <>
struct Kind<ExpEG> {
  static double rate(double fs) { return 2.302585092994046 / fs; }
  static std::vector<int> heldStages() { return {ExpEG::kAttack, ExpEG::kDecay}; }
  // The first attack step from level at, for attack setting x at 44100 Hz.
  static double attackStep(double at, double x) {
    return at + (ExpEG::kAttackTarget - at) * (std::pow(5.0, 3.3 - 7.5 * x) + 0.05) * std::log(10.0) / 44100.0;
  }
};
template <>
struct Kind<LinearEG> {
  static double rate(double fs) { return 10.0 * fs; }
  static std::vector<int> heldStages() {
    return {LinearEG::kAttack, LinearEG::kDecay, LinearEG::kSustain};
  }
  static double attackStep(double at, double x) { return at + 1.0 / (x * 10 * 44100.0); }
};

template <class E>
class Envelope : public ::testing::Test {
 protected:
  // A distinct state beyond the level: what a restart would change.
  static std::vector<double> inner(const ExpEG& e) { return {e.level, e.coef, e.target}; }
  static std::vector<double> inner(const LinearEG& e) { return {e.level, e.delta}; }
};
using Kinds = ::testing::Types<ExpEG, LinearEG>;
TYPED_TEST_SUITE(Envelope, Kinds);

// Until its first sample rate an envelope runs at the rate of 1000 Hz.
TYPED_TEST(Envelope, ConstructedOffAtTheRateOf1000) {
  TypeParam e;
  EG& eg = e;
  EXPECT_FALSE(eg.isOn());
  EXPECT_EQ(eg.level, 0.0);
  EXPECT_FALSE(eg.single);
  EXPECT_DOUBLE_EQ(eg.rate, Kind<TypeParam>::rate(1000.0));
  eg.setSampleRate(48000.0);
  EXPECT_DOUBLE_EQ(eg.rate, Kind<TypeParam>::rate(48000.0));
}

// Single trigger: a start while held changes nothing; after a stop it starts the attack again from
// where the level stands.
TYPED_TEST(Envelope, SingleTriggerIgnoresStartWhileHeld) {
  TypeParam e = makeEG<TypeParam>(0.01, 0.01, 0.5, 0.4, true);
  EG& eg = e;
  eg.start();
  for (int held : Kind<TypeParam>::heldStages()) {
    while (eg.stage != held) eg.update();
    eg.update();
    const auto before = this->inner(e);
    eg.start();
    EXPECT_EQ(eg.stage, held);
    EXPECT_EQ(this->inner(e), before);
  }
  eg.stop();
  for (int n = 0; n < 1000; ++n) eg.update();
  const double at = eg.level;
  ASSERT_GT(at, 0.0);
  eg.start();
  EXPECT_EQ(eg.stage, TypeParam::kAttack);
  EXPECT_EQ(eg.level, at);
}

// Multiple trigger: a start in the decay restarts the attack from the level, without a jump.
TYPED_TEST(Envelope, MultipleTriggerRestartsTheAttackFromTheLevel) {
  TypeParam e = makeEG<TypeParam>(0.01, 0.3, 0.5, 0.4);
  EG& eg = e;
  eg.start();
  while (eg.stage != TypeParam::kDecay) eg.update();
  for (int n = 0; n < 1000; ++n) eg.update();
  const double at = eg.level;
  eg.start();
  EXPECT_EQ(eg.stage, TypeParam::kAttack);
  EXPECT_EQ(eg.level, at);
  eg.update();
  EXPECT_DOUBLE_EQ(eg.level, Kind<TypeParam>::attackStep(at, 0.01));
}

// A stop at level 0 is off at once; reset and a new sample rate end a running envelope; a rate
// that is no rate is ignored.
TYPED_TEST(Envelope, StopAtLevelZeroResetAndSampleRate) {
  TypeParam e = makeEG<TypeParam>(0.1, 0.1, 0.5, 0.1);
  EG& eg = e;
  eg.start();
  eg.stop();
  EXPECT_FALSE(eg.isOn());
  EXPECT_EQ(eg.level, 0.0);
  eg.start();
  eg.update();
  eg.reset();
  EXPECT_FALSE(eg.isOn());
  EXPECT_EQ(eg.level, 0.0);
  eg.start();
  eg.update();
  eg.setSampleRate(96000.0);
  EXPECT_FALSE(eg.isOn());
  EXPECT_EQ(eg.level, 0.0);
  EXPECT_DOUBLE_EQ(eg.rate, Kind<TypeParam>::rate(96000.0));
  for (double bad : {std::nan(""), 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    eg.setSampleRate(bad);
    EXPECT_DOUBLE_EQ(eg.rate, Kind<TypeParam>::rate(96000.0)) << bad;
  }
}

}  // namespace
