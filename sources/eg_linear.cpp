#include "eg_linear.h"

#include <cmath>

EG::~EG() = default;

void EG::setTrigger(bool s) { single = s; }

bool EG::validRate(double fs) { return std::isfinite(fs) && fs > 0.0; }

void LinearEG::start() {
  if (single && (stage == kAttack || stage == kDecay || stage == kSustain)) return;
  // The level is kept: a restart climbs from where it stands.
  stage = kAttack;
  delta = attackSlope();
}

void LinearEG::stop() {
  if (level > 0.0) {
    stage = kRelease;
    delta = releaseSlope();
  } else {
    stage = kOff;
    level = 0.0;
  }
}

void LinearEG::setSampleRate(double fs) {
  if (validRate(fs)) rate = 10.0 * fs;
  reset();
}

void LinearEG::setAttack(double v) {
  attack = setting(v);
  if (stage == kAttack) delta = attackSlope();
}

void LinearEG::setDecay(double v) {
  decay = setting(v);
  if (stage == kDecay) delta = decaySlope();
}

// Only stored: a held sustain keeps its level until release, and a running decay keeps its slope
// and ends at the new level.
void LinearEG::setSustain(double v) { sustain = setting(v); }

void LinearEG::setRelease(double v) {
  release = setting(v);
  if (stage == kRelease) delta = releaseSlope();
}
