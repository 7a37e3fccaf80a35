#include "eg_exp.h"

#include <cmath>

double ExpEG::coefFor(double x) const {
  const double c = (std::pow(5.0, 3.3 - 7.5 * x) + 0.05) * rate;
  // Above 1 a stage would overshoot its target, and above 2 the decay would oscillate and grow;
  // that only happens at sample rates far below audio rates.
  return c < 1.0 ? c : 1.0;
}

void ExpEG::start() {
  if (single && (stage == kAttack || stage == kDecay)) return;
  // The level is kept: a restart climbs from where it stands.
  stage = kAttack;
  target = kAttackTarget;
  coef = coefFor(attack);
}

void ExpEG::stop() {
  if (level > 0.0) {
    target = kReleaseTarget;
    coef = coefFor(release);
    stage = kRelease;
  } else {
    stage = kOff;
    level = 0.0;
  }
}

void ExpEG::setSampleRate(double fs) {
  if (validRate(fs)) rate = 2.302585092994046 / fs;
  reset();
}

void ExpEG::setAttack(double v) {
  attack = setting(v);
  if (stage == kAttack) coef = coefFor(attack);
}

void ExpEG::setDecay(double v) {
  decay = setting(v);
  if (stage == kDecay) coef = coefFor(decay);
}

void ExpEG::setSustain(double v) {
  sustain = setting(v);
  // The decay glides to the new level.
  if (stage == kDecay) target = sustain;
}

void ExpEG::setRelease(double v) {
  release = setting(v);
  if (stage == kRelease) coef = coefFor(release);
}
