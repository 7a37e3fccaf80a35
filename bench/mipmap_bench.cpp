// Time to build a wave table from a user wave: 1 wave (10 inverse transforms) and 64 waves (64
// forward and 640 inverse transforms). Run with repetitions and read the medians:
//   ./build/mipmap_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "mipmap.h"
#include "wave.h"

static void BM_BuildFromUserWave(benchmark::State& state) {
  const int waves = static_cast<int>(state.range(0));
  std::vector<double> v(static_cast<size_t>(waves) * MipMap::kWaveSize);
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(i * 0.0031) * 0.7 + 0.2 * std::sin(i * 0.37);
  Wave w;
  w.putFrom(v.data(), static_cast<int>(v.size()), "bench");
  MipMap m;
  m.createMipMap(&w);  // warm-up: buffers allocated once
  for (auto _ : state) {
    m.createMipMap(&w);
    benchmark::DoNotOptimize(m.getSample(0, 0, 1));
  }
  state.SetLabel(std::to_string(waves) + (waves == 1 ? " wave" : " waves"));
}
BENCHMARK(BM_BuildFromUserWave)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
