// What saving and reading the state costs: the chunk writer, the checking reader that the bank
// loader uses (nothing applied), and a whole recall with the wave-table builds it starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <vector>

#include "velkaris.h"

namespace {

// The instrument opens its INI file under HOME: keep it out of the real one.
std::unique_ptr<Velkaris> makeInstrument(bool withWaves) {
  static const bool homeSet = [] {
    char home[] = "/tmp/velkaris-bench-XXXXXX";
    if (mkdtemp(home)) setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    return true;
  }();
  (void)homeSet;
  auto v = std::make_unique<Velkaris>();
  if (withWaves) {
    // Three full user waves (64 x 2048 samples), each selected by one oscillator.
    std::vector<double> w(64 * 2048);
    for (size_t i = 0; i < w.size(); ++i) w[i] = std::sin(i * 0.00306796) * 0.8;
    for (int k = 0; k < 3; ++k) {
      v->waves[k].putFrom(w.data(), static_cast<int>(w.size()), "bench.wav");
      v->GetParam(Velkaris::kWaveTableParams[k])->Set(65531 + k);
    }
  }
  return v;
}

void BM_SerializeState(benchmark::State& state) {
  auto v = makeInstrument(state.range(0) != 0);
  for (auto _ : state) {
    iplug::IByteChunk c;
    v->SerializeState(c);
    benchmark::DoNotOptimize(c.GetData());
  }
}
BENCHMARK(BM_SerializeState)->Arg(0)->Arg(1);

void BM_NormalizeState(benchmark::State& state) {
  auto v = makeInstrument(state.range(0) != 0);
  iplug::IByteChunk c;
  v->SerializeState(c);
  for (auto _ : state) {
    iplug::IByteChunk out;
    benchmark::DoNotOptimize(v->NormalizeState(c, 0, out));
  }
}
BENCHMARK(BM_NormalizeState)->Arg(0)->Arg(1);

// A recall of a saw program: every parameter through the handler, three table builds.
void BM_UnserializeState(benchmark::State& state) {
  auto v = makeInstrument(false);
  iplug::IByteChunk c;
  v->SerializeState(c);
  for (auto _ : state) benchmark::DoNotOptimize(v->UnserializeState(c, 0));
}
BENCHMARK(BM_UnserializeState)->Unit(benchmark::kMillisecond);

}  // namespace
