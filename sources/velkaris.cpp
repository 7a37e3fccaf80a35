#include "velkaris.h"

#include <mutex>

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

namespace iplug {

IPlugVST3* MakePlug(const InstanceInfo& info) {
  // Instances are built one at a time: they share the INI file and the MTS-ESP library. A
  // constructor that throws releases its memory, and the guard unlocks, before the throw leaves.
  static std::recursive_mutex creation;
  std::lock_guard<std::recursive_mutex> lock(creation);
  return new Velkaris(info);
}

}  // namespace iplug
