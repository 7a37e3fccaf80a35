#include "velkaris.h"

Velkaris::Velkaris(const iplug::InstanceInfo& info) : Synth(info, makeConfig()) {
  // The shell read the INI file before the members existed; read it again for them.
  loadConfig();
  tableDefs.setVelkaris(this);
  for (MG& m : mgs) m.setVelkaris(&clock, &samplesPerTick);
  initParameters();
  createGraphics();
  initPresets();
  RestorePreset(0);
  constructing = false;
}

Velkaris::~Velkaris() {}

std::string Velkaris::getUserWaveName(int slot) const {
  if (slot < 0 || slot >= 3) return std::string();
  return waves[slot].getName();
}

// ---- construction, reset and activation ----

void Velkaris::OnReset() {
  Synth::OnReset();
  resetProcessing();
  const double rate = GetSampleRate();
  if (rate == lastSampleRate) return;
  lastSampleRate = rate;
  resetEngine(rate);
}
