// Cost of selecting and loading tunings (main-thread work, not in the audio budget).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "synth.h"

namespace {

void BM_SelectBuiltIn(benchmark::State& state) {
  Synth synth;
  const int t = static_cast<int>(state.range(0));
  for (auto _ : state) {
    synth.setTuning(t);
    benchmark::DoNotOptimize(synth.activeTuning.get(60));
  }
}
BENCHMARK(BM_SelectBuiltIn)->Arg(Synth::kTuningEqual)->Arg(Synth::kTuningJust)->Arg(Synth::kTuningHeptatonic);

// The longest searches: every note's target at the far end of the pitch range.
void BM_ImportFarTargets(benchmark::State& state) {
  TUN::CSingleScale scale;
  for (int n = 0; n < 128; ++n) scale.SetMIDINoteFreqHz(n, n < 64 ? 20000.0 : 1.0);
  int32_t table[128];
  for (auto _ : state) {
    Synth::importTuning(scale, table);
    benchmark::DoNotOptimize(table[0]);
  }
}
BENCHMARK(BM_ImportFarTargets);

void BM_LoadScl(benchmark::State& state) {
  const std::string path = "/tmp/velkaris_bench_tuning.scl";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs("Ptolemy\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n", f);
    std::fclose(f);
  }
  Synth synth;
  for (auto _ : state) benchmark::DoNotOptimize(synth.loadTuning(path.c_str(), false));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadScl);

}  // namespace
