#include "velkaris.h"

#include <mutex>

#include "mipmap.helper.h"

Velkaris::Velkaris(const iplug::InstanceInfo& info) : Synth(info, makeConfig()) {
  // The shell read the INI file before the members existed; read it again for them.
  loadConfig();
  // No tick before the first reset.
  samplesPerTick = 0;
  for (Voice& v : voices) {
    v.setVelkaris(this);
    for (int k = 0; k < 3; ++k) v.setMipMap(k, &mipMaps[k]);
  }
  for (MG& m : mgs) m.setVelkaris(&clock, &samplesPerTick);
  mgs[2].type = MG::kSine;  // the vibrato is always a sine; no parameter changes it
  // The built-in tables read their wave data from the bundle's resources.
  const std::string resourceFolder = resources::moduleResourceFolder();
  for (MipMap& m : mipMaps) resources::setResourceFolder(m, resourceFolder);
  tableDefs.setVelkaris(this);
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
