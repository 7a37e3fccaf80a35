// The cost of a voice per sample on a heavy patch, through the block-processing driver: three
// oscillators on 64-wave tables in Interpolate mode with the shape moved by MG 1, noise on, the
// 24 dB low-pass with its envelope moving, all four envelopes running, oscillator 2 hard-synced
// to and phase-modulated by oscillator 1. At 48 kHz, through the reference loop (every voice in
// use, every sample), the scalar path over the sounding voices and the vector lanes.
// The figures to read are ns_per_voice_sample (all voices sounding) and ns_per_sample (one note
// held while 64 voices are in use).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "../tests/render_driver.h"
#include "lane_target.h"
#include "../tests/support/patches.h"

namespace {

using testsupport::heavyPatch;

constexpr double kFs = 48000.0;
constexpr int kBlock = 480;

constexpr VoiceRenderer::Path kPaths[] = {VoiceRenderer::Path::kReference,
                                           VoiceRenderer::Path::kScalar,
                                           VoiceRenderer::Path::kLanes};
const char* const kPathNames[] = {"reference", "scalar", "lanes"};

// Renders blocks of the heavy patch on n voices (all sounding, or only the first when oneNote)
// with n voices in use.
void heavy(benchmark::State& state, int n, VoiceRenderer::Path path, bool oneNote) {
  RenderDriver d(kFs, n);
  d.renderer.setPath(path);
  heavyPatch(d);
  const int sounding = oneNote ? 1 : n;
  double l[kBlock], r[kBlock];
  int64_t blocks = 0;
  for (auto _ : state) {
    // Every half second a new note on each voice keeps the envelopes in motion.
    if (blocks % 50 == 0) {
      state.PauseTiming();
      for (int k = 0; k < sounding; ++k)
        d.voice(k).setNoteOn(36 + (k * 7 + blocks / 50) % 48, 100, 1, 0);
      state.ResumeTiming();
    }
    d.render(l, r, kBlock);
    benchmark::DoNotOptimize(l[kBlock - 1]);
    benchmark::DoNotOptimize(r[kBlock - 1]);
    ++blocks;
  }
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  // Rates inverted: nanoseconds per sample and per sounding voice and sample.
  state.counters["ns_per_sample"] =
      benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_voice_sample"] = benchmark::Counter(
      samples * sounding * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: voices, path (0 reference loop, 1 scalar sounding voices, 2 lanes).
void BM_HeavyVoices(benchmark::State& state) {
  const int path = static_cast<int>(state.range(1));
  state.SetLabel(path == 2 ? std::string("lanes ") + VoiceRenderer::laneTargetName()
                           : kPathNames[path]);
  heavy(state, static_cast<int>(state.range(0)), kPaths[path], false);
}
BENCHMARK(BM_HeavyVoices)->ArgsProduct({{1, 8, 64}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// One held note with 64 voices in use. Arg: path.
void BM_HeavyOneNoteOf64(benchmark::State& state) {
  const int path = static_cast<int>(state.range(0));
  state.SetLabel(kPathNames[path]);
  heavy(state, 64, kPaths[path], true);
}
BENCHMARK(BM_HeavyOneNoteOf64)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The lanes path on each instruction set the processor runs, forced in turn (best first).
// Args: voices, index into VoiceRenderer::laneTargets.
void BM_HeavyVoicesPerTarget(benchmark::State& state) {
  const ForcedLaneTarget target(state, state.range(1));
  if (!target.forced()) return;
  state.SetLabel(VoiceRenderer::laneTargetName() + std::string(", ") +
                 std::to_string(VoiceRenderer::laneWidth()) + " lanes");
  heavy(state, static_cast<int>(state.range(0)), VoiceRenderer::Path::kLanes, false);
}
BENCHMARK(BM_HeavyVoicesPerTarget)->ArgsProduct({{64}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);

}  // namespace
