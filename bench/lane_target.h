#pragma once
// For benchmarks that run on each instruction set the voice lanes offer: forces set i of
// VoiceRenderer::laneTargets (best first) for the scope, labels the benchmark with its name, and
// lets the processor choose again afterwards. A set this processor lacks skips the benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "voice.render.h"

class ForcedLaneTarget {
 public:
  ForcedLaneTarget(benchmark::State& state, int64_t i) {
    int n = 0;
    const VoiceRenderer::Target* t = VoiceRenderer::laneTargets(&n);
    if (i < 0 || i >= n) {
      state.SkipWithError("instruction set not available");
      return;
    }
    VoiceRenderer::forceLaneTarget(t[i].bits);
    state.SetLabel(t[i].name);
    forced_ = true;
  }
  ~ForcedLaneTarget() {
    if (forced_) VoiceRenderer::forceLaneTarget(0);
  }
  ForcedLaneTarget(const ForcedLaneTarget&) = delete;
  ForcedLaneTarget& operator=(const ForcedLaneTarget&) = delete;
  bool forced() const { return forced_; }

 private:
  bool forced_ = false;
};
