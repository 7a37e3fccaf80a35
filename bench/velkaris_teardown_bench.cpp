// How long destroying an instance holds up the host's thread while the instance's worker is busy:
// building wave tables that automation asked for (/1), or recalling a program that a MIDI program
// change asked for, whose three tables it then builds (/2); /0 is the same instance with an idle
// worker, for comparison. Every table is one of 64 waves. The last argument is how long the
// worker has had (ms): 0 tears down right after the request (the recall under way or about to
// begin), 2 once the builds are under way.
//
// BM_Destroy/k/0/t times what the plug-in's factory object does when the host releases it (the
// worker stopped, then the instance deleted); BM_Destroy/k/1/t times a host's whole teardown from
// processing (processing stopped, deactivated, released). Each iteration builds a new instance
// (not timed), hands the worker its job from the audio thread, lets it work for t ms, then
// times the teardown. Figures: destroy_ms, the median over the repetitions of the iterations'
// mean, and worst_ms, the slowest teardown of a repetition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/instrument.h"
#include "iplug/IPlugPresets.h"
#include "velkaris.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFs = 48000.0;
constexpr int kBlock = 256;
constexpr int kBigTables[] = {eROMTable_SawTri, eROMTable_SquareTri, eROMTable_PhasedSaw,
                              eROMTable_DiracMeltdown};

void set(Velkaris& p, int idx, double value) {
  p.GetParam(idx)->Set(value);
  p.OnParamChange(idx);
}

// Programs 0 .. 3: three oscillators on, each on a table of 64 waves, another set per program.
const std::vector<iplug::IByteChunk>& programStates() {
  static const std::vector<iplug::IByteChunk> states = [] {
    std::vector<iplug::IByteChunk> out;
    Velkaris p;
    for (int idx : {10, 29, 49}) set(p, idx, 1);
    for (int prog = 0; prog < 4; ++prog) {
      for (int j = 0; j < 3; ++j) set(p, Velkaris::kWaveTableParams[j], kBigTables[(prog + j) % 4]);
      out.emplace_back();
      p.SerializeState(out.back());
    }
    return out;
  }();
  return states;
}

std::unique_ptr<Velkaris> processingInstrument() {
  const auto& states = programStates();
  return testsupport::startedInstrument(states.data(), static_cast<int>(states.size()), kFs, kBlock);
}

void BM_Destroy(benchmark::State& state) {
  const int job = static_cast<int>(state.range(0));
  const bool wholeTeardown = state.range(1) != 0;
  const int busyMs = static_cast<int>(state.range(2));
  double l[kBlock], r[kBlock];
  double* outs[2] = {l, r};
  double total = 0.0, worst = 0.0;
  int64_t n = 0;
  for (auto _ : state) {
    auto p = processingInstrument();
    {
      const iplug::IPlugVST3::ProcessScope call(*p);
      if (job == 2) {
        p->ProcessMidiMsg(iplug::IMidiMsg(0, 0xC0, static_cast<uint8_t>(1 + n % 3), 0));
      } else if (job == 1) {
        for (int j = 0; j < 3; ++j) set(*p, Velkaris::kWaveTableParams[j], kBigTables[(n + j + 1) % 4]);
      }
      p->ProcessBlock(nullptr, outs, kBlock);
    }
    if (busyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
    const auto t0 = Clock::now();
    if (wholeTeardown) {
      p->OnReset();           // processing stopped
      p->OnActivate(false);   // deactivated
    }
    p->StopBackgroundThreads();
    p.reset();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    state.SetIterationTime(ms * 1e-3);
    total += ms;
    worst = std::max(worst, ms);
    ++n;
  }
  state.counters["destroy_ms"] = total / static_cast<double>(std::max<int64_t>(n, 1));
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_Destroy)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 2}})
    ->Iterations(10)
    ->Repetitions(5)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
