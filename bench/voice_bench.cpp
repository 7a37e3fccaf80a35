// The cost of a voice per sample on a heavy patch, through the block-processing driver: three
// oscillators on 64-wave tables in Interpolate mode with the shape moved by MG 1, noise on, the
// 24 dB low-pass with its envelope moving, all four envelopes running, oscillator 2 hard-synced
// to and phase-modulated by oscillator 1. One voice, and 64 voices, at 48 kHz.
// The figure to read is ns_per_voice_sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "../tests/render_driver.h"
#include "../tests/support/patches.h"

namespace {

using testsupport::heavyPatch;

constexpr double kFs = 48000.0;
constexpr int kBlock = 480;

void BM_HeavyVoices(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RenderDriver d(kFs, n);
  heavyPatch(d);
  double l[kBlock], r[kBlock];
  int64_t blocks = 0;
  for (auto _ : state) {
    // Every half second a new note on each voice keeps the envelopes in motion.
    if (blocks % 50 == 0) {
      state.PauseTiming();
      for (int k = 0; k < n; ++k) d.voice(k).setNoteOn(36 + (k * 7 + blocks / 50) % 48, 100, 1, 0);
      state.ResumeTiming();
    }
    d.render(l, r, kBlock);
    benchmark::DoNotOptimize(l[kBlock - 1]);
    benchmark::DoNotOptimize(r[kBlock - 1]);
    ++blocks;
  }
  // Rate of giga-voice-samples per second, inverted: nanoseconds per voice-sample.
  state.counters["ns_per_voice_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock * n * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeavyVoices)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
