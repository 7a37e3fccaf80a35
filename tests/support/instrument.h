#pragma once
// The instrument started as a host starts it, for tests and benchmarks.
#include <memory>

#include "iplug/IPlugPresets.h"
#include "velkaris.h"

namespace testsupport {

// Programs 0 .. n-1 hold the given states (initialised, unnamed); program 0 is recalled, the
// instance prepared for the rate and block size, activated and processing, and its worker through
// with what that asked for.
inline std::unique_ptr<Velkaris> startedInstrument(const iplug::IByteChunk* programs, int n, double rate,
                                                   int block) {
  auto p = std::make_unique<Velkaris>();
  for (int i = 0; i < n; ++i) {
    iplug::IPreset preset;
    preset.mInitialized = true;
    preset.mChunk = programs[i];
    p->Presets().Replace(i, std::move(preset));
  }
  p->RestorePreset(0);
  p->OnParamReset(iplug::kReset);
  p->SetSampleRate(rate);
  p->SetBlockSize(block);
  p->OnReset();
  p->OnActivate(true);
  p->OnProcessingStarted();
  p->waitForWorker();
  return p;
}

}  // namespace testsupport
