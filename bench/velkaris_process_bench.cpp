// The instrument's process call at 48 kHz: ProcessBlock with 8 and with 64 voices sounding, on
// a full patch set through the parameter handler (three oscillators on built-in tables, noise,
// 24 dB low-pass with its envelope moving, MG 1 on the wave shapes, chorus on). New notes arrive
// as MIDI every half second, so the MIDI intake and voice allocation are in the figure too.
// Also: 64 voices in use with nothing playing (chorus off and on), and one note held. Each figure
// for the reference loop and for the lanes path with the chorus skipping silence; the held note
// also on each instruction set.
// The figures to read: ns_per_sample (the whole instrument) and ns_per_voice_sample.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "lane_target.h"
#include "velkaris.h"

namespace {

constexpr double kFs = 48000.0;
constexpr int kBlock = 480;

void set(Velkaris& p, int idx, double value) {
  p.GetParam(idx)->Set(value);
  p.OnParamChange(idx);
}

// Args: 0 the reference loop (every voice in use each sample, the chorus computing silence),
// 1 the sounding voices in vector lanes and the chorus skipping silence.
void choosePath(Velkaris& p, int64_t path) {
  p.renderer.setPath(path == 0 ? VoiceRenderer::Path::kReference : VoiceRenderer::Path::kLanes);
  p.chorus.skipSilence = path != 0;
}
const char* pathName(int64_t path) { return path == 0 ? "reference" : "lanes"; }

std::unique_ptr<Velkaris> fullPatch(int voicesParam) {
  auto p = std::make_unique<Velkaris>();
  p->OnParamReset(iplug::kReset);
  p->SetSampleRate(kFs);
  p->SetBlockSize(kBlock);
  p->OnReset();
  set(*p, 2, voicesParam);
  for (int idx : {10, 29, 49}) set(*p, idx, 1);
  set(*p, 11, 5);
  set(*p, 30, 12);
  set(*p, 50, 20);
  for (int idx : {12, 31, 51}) set(*p, idx, 0.3);
  for (int idx : {14, 33, 53}) set(*p, idx, 0.6);
  for (int idx : {15, 34, 54}) set(*p, idx, 14);  // MG 1+
  set(*p, 121, 2.0);
  set(*p, 72, 0.5);  // noise on
  set(*p, 78, 0.6);
  set(*p, 79, 0.5);
  set(*p, 81, 0.5);
  set(*p, 97, 0.6);
  set(*p, 98, 0.3);
  set(*p, 87, 1);  // chorus
  return p;
}

void perSample(benchmark::State& state, int voices) {
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns_per_sample"] =
      benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (voices > 0)
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        samples * voices * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: voices sounding (8 or 64, as many in use), path.
void BM_ProcessBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  auto p = fullPatch(voices == 64 ? 6 : 3);
  choosePath(*p, state.range(1));
  state.SetLabel(pathName(state.range(1)));

  double l[kBlock], r[kBlock];
  double* outs[2] = {l, r};
  int64_t blocks = 0;
  for (auto _ : state) {
    if (blocks % 50 == 0) {
      // Releases the previous chord and plays a new one, one key per voice.
      for (int k = 0; k < voices; ++k) {
        const int prev = 36 + (k * 7 + blocks / 50 + 79) % 80;
        p->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, static_cast<uint8_t>(prev), 0));
      }
      for (int k = 0; k < voices; ++k) {
        const int note = 36 + (k * 7 + blocks / 50) % 80;
        p->ProcessMidiMsg(iplug::IMidiMsg(1, 0x90, static_cast<uint8_t>(note), 100));
      }
    }
    p->ProcessBlock(nullptr, outs, kBlock);
    benchmark::DoNotOptimize(l[kBlock - 1]);
    benchmark::DoNotOptimize(r[kBlock - 1]);
    ++blocks;
  }
  int active = 0;
  for (int k = 0; k < voices; ++k) active += p->voices[k].active ? 1 : 0;
  state.counters["voices_sounding"] = active;
  perSample(state, voices);
}
BENCHMARK(BM_ProcessBlock)->ArgsProduct({{8, 64}, {0, 1}})->Unit(benchmark::kMicrosecond);

// 64 voices in use and nothing playing. Args: path, chorus off/on.
void BM_ProcessIdle(benchmark::State& state) {
  auto p = fullPatch(6);
  if (state.range(1) == 0) set(*p, 87, 0);
  choosePath(*p, state.range(0));
  state.SetLabel(std::string(pathName(state.range(0))) + (state.range(1) ? ", chorus on" : ", chorus off"));
  double l[kBlock], r[kBlock];
  double* outs[2] = {l, r};
  for (int b = 0; b < 100; ++b) p->ProcessBlock(nullptr, outs, kBlock);  // the chorus tail dies away
  for (auto _ : state) {
    p->ProcessBlock(nullptr, outs, kBlock);
    benchmark::DoNotOptimize(l[kBlock - 1]);
  }
  perSample(state, 0);
}
BENCHMARK(BM_ProcessIdle)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One note of the full patch held with 64 voices in use, chorus on, on the given path.
void holdOneNote(benchmark::State& state, int64_t path) {
  auto p = fullPatch(6);
  choosePath(*p, path);
  double l[kBlock], r[kBlock];
  double* outs[2] = {l, r};
  p->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
  for (auto _ : state) {
    p->ProcessBlock(nullptr, outs, kBlock);
    benchmark::DoNotOptimize(l[kBlock - 1]);
  }
  state.counters["voices_sounding"] = p->voices[0].active ? 1 : 0;
  perSample(state, 0);
}

// Arg: path.
void BM_ProcessOneNote(benchmark::State& state) {
  state.SetLabel(pathName(state.range(0)));
  holdOneNote(state, state.range(0));
}
BENCHMARK(BM_ProcessOneNote)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The same note on the lanes path with each instruction set the processor runs forced in turn
// (best first; the voice alone and the chorus follow the set). Arg: index into
// VoiceRenderer::laneTargets.
void BM_ProcessOneNotePerTarget(benchmark::State& state) {
  const ForcedLaneTarget target(state, state.range(0));
  if (target.forced()) holdOneNote(state, 1);
}
BENCHMARK(BM_ProcessOneNotePerTarget)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
