// Cost of one oscillator per output sample. The voice pulls three per sample for 64 voices, with
// update() once per control tick; the figure to watch is the "per_sample" counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mipmap.h"
#include "numeric.h"
#include "oscillator.h"

namespace {

constexpr int kBlock = 1024;
constexpr int kControlPeriod = 32;  // samples per control tick in this run

// 64 waves, each a different mix of harmonics, so morphing really mixes two waves.
MipMap& table64() {
  static MipMap* m = [] {
    auto* t = new MipMap;
    std::vector<double> data(64 * 2048);
    for (int w = 0; w < 64; ++w)
      for (int i = 0; i < 2048; ++i) {
        const double x = 2 * std::numbers::pi * i / 2048;
        data[w * 2048 + i] = std::sin(x) + (w / 63.0) * std::sin(3 * x) + 0.3 * std::sin((1 + w % 7) * x);
      }
    t->numWaves = 64;
    t->numSamples = 64 * 2048;
    t->createFromWave(data.data());
    t->createMipMap(65531u);  // user slot: marks ready without rebuilding
    return t;
  }();
  return *m;
}

void run(benchmark::State& state, bool interpolate, bool morph, double fm) {
  num::ScopedFlushDenormals ftz;
  Oscillator o;
  o.init(48000);
  o.interpolate = interpolate;
  o.setMipMap(&table64());
  o.setOctave(1);
  double shape = 0.37;
  o.setWaveShape(shape);
  o.update(60 * 128, 0);
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; i += kControlPeriod) {
      if (morph) {
        // Sweep the shape slowly so every tick chooses the waves and weights anew.
        shape += 0.0007;
        if (shape > 1) shape -= 1;
        o.setWaveShape(shape);
      }
      o.update(60 * 128, 3.5);
      for (int j = 0; j < kControlPeriod; ++j) sum += o.process(fm);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kBlock);
  // Inverted rate of samples: seconds per sample, shown with an SI prefix (e.g. "9.5n" = 9.5 ns).
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OscillatorInterpolateMorph(benchmark::State& s) { run(s, true, true, 0.0); }
void BM_OscillatorRaw(benchmark::State& s) { run(s, false, false, 0.0); }
void BM_OscillatorInterpolateMorphWithPm(benchmark::State& s) { run(s, true, true, 0.01); }

BENCHMARK(BM_OscillatorInterpolateMorph)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OscillatorRaw)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OscillatorInterpolateMorphWithPm)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
