// What host automation costs per parameter change on the audio thread (set from normalized, read
// back both ways), and what one display text costs on the main thread.
#include <benchmark/benchmark.h>

#include "velkaris.h"

namespace {

void BM_SetNormalizedAndRead(benchmark::State& state) {
  Velkaris plugin;
  const int index = static_cast<int>(state.range(0));
  iplug::IParam* p = plugin.GetParam(index);
  double n = 0.0;
  for (auto _ : state) {
    n += 0.001;
    if (n > 1.0) n = 0.0;
    p->SetNormalized(n);
    benchmark::DoNotOptimize(p->Value());
    benchmark::DoNotOptimize(p->GetNormalized());
  }
}
// Volume (linear), Number of Voices (stepped), Cutoff (power curve 0.5), MG 1 Frequency (power 4).
BENCHMARK(BM_SetNormalizedAndRead)->Arg(0)->Arg(2)->Arg(78)->Arg(121);

void BM_GetDisplay(benchmark::State& state) {
  Velkaris plugin;
  const iplug::IParam* p = plugin.GetParam(static_cast<int>(state.range(0)));
  WDL_String text;
  for (auto _ : state) {
    p->GetDisplay(text);
    benchmark::DoNotOptimize(text.Get());
  }
}
// Volume (display function), Wave Shape Mod 1 source (label), Resonance (number), Cutoff.
BENCHMARK(BM_GetDisplay)->Arg(0)->Arg(15)->Arg(79)->Arg(78);

}  // namespace
