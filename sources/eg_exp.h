#pragma once
// Exponential envelope: each stage covers a fixed fraction of the remaining distance to its target
// per sample. Stages 0 off, 1 attack, 2 decay and sustain, 3 release.
#include "eg_linear.h"

class ExpEG final : public EG {
 public:
  enum Stage : int32_t { kOff = 0, kAttack = 1, kDecay = 2, kRelease = 3 };

  // The attack aims past 1 and the release below 0 so that both end in finite time.
  static constexpr double kAttackTarget = 1.1111111111111112;  // 1 / 0.9
  static constexpr double kReleaseTarget = -1.0 / 9.0;

  ExpEG() { rate = 0.002302585092994046; }

  void start() override;
  void stop() override;
  void setSampleRate(double fs) override;
  inline void update() override;
  void setAttack(double v) override;
  void setDecay(double v) override;
  void setSustain(double v) override;
  void setRelease(double v) override;

  // Fraction of the remaining distance covered per sample for time setting x.
  double coefFor(double x) const;

  double target = 0.0;  // level the stage approaches
  double coef = 0.0;    // fraction of the remaining distance per sample
};

inline void ExpEG::update() {
  if (stage == kOff) return;
  level += (target - level) * coef;
  if (stage == kAttack) {
    if (level >= 1.0) [[unlikely]] {
      level = 1.0;
      stage = kDecay;
      coef = coefFor(decay);
      target = sustain;
    }
  } else if (level <= 0.0) [[unlikely]] {
    level = 0.0;
    stage = kOff;
  }
}
