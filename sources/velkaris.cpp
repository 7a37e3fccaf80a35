#include "velkaris.h"

Velkaris::Velkaris() {
  initParameters();
  tableDefs.setVelkaris(this);
  for (MG& m : mgs) m.setVelkaris(&clock, &samplesPerTick);
}

Velkaris::~Velkaris() {}

std::string Velkaris::getUserWaveName(int slot) const {
  if (slot < 0 || slot >= 3) return std::string();
  return waves[slot].getName();
}
