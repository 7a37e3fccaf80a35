// What program changes and wave-table automation cost the audio thread now that the worker carries
// them out, measured in the same run as plain playing.
//
// BM_WorstBlock/0: plain playing; /1: the same, plus automation of the three wave-table
// parameters and a MIDI program change in every block. Blocks of 480 samples at 48 kHz are paced
// in real time (one every 10 ms), as a host calls them, so the worker runs beside the audio
// thread as it would in a host. Figures: worst_block_us (the slowest block of a repetition, wall
// time), worst_block_cpu_us (the same in the thread's processor time, which waits for a processor
// on a busy machine do not inflate) and mean_block_us; read the medians over the repetitions.
//
// BM_ProgramChangeHeard: how long after a MIDI program change the notes behind it play on the
// recalled program (blocks of 64 samples in real time; heard_ms, mean over the changes).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "iplug/IPlugPresets.h"
#include "velkaris.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFs = 48000.0;

// The calling thread's processor time in microseconds: what the block itself cost, without the
// time the thread waited for a processor on a busy machine.
double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec * 1e-3;
}

void set(Velkaris& p, int idx, double value) {
  p.GetParam(idx)->Set(value);
  p.OnParamChange(idx);
}

// Eight voices on three oscillators, chorus on; programs 0 .. 7 hold variants with large tables
// (64 waves), so that every recall builds three big tables.
std::unique_ptr<Velkaris> makeInstrument(int block) {
  auto p = std::make_unique<Velkaris>();
  p->OnParamReset(iplug::kReset);
  p->SetSampleRate(kFs);
  p->SetBlockSize(block);
  p->OnReset();
  set(*p, 2, 3);
  for (int idx : {10, 29, 49}) set(*p, idx, 1);
  for (int idx : {12, 31, 51}) set(*p, idx, 0.3);
  set(*p, 87, 1);
  const int bigTables[] = {eROMTable_SawTri, eROMTable_SquareTri, eROMTable_PhasedSaw,
                           eROMTable_DiracMeltdown};
  for (int prog = 0; prog < 8; ++prog) {
    for (int j = 0; j < 3; ++j) set(*p, Velkaris::kWaveTableParams[j], bigTables[(prog + j) % 4]);
    set(*p, 1, 0.1 * (prog % 3));
    iplug::IPreset preset;
    preset.mInitialized = true;
    p->SerializeState(preset.mChunk);
    p->Presets().Replace(prog, std::move(preset));
  }
  p->OnProcessingStarted();
  return p;
}

void BM_WorstBlock(benchmark::State& state) {
  const bool changes = state.range(0) != 0;
  constexpr int kBlock = 480;
  auto p = makeInstrument(kBlock);
  double l[kBlock], r[kBlock];
  double* outs[2] = {l, r};
  const auto period = std::chrono::microseconds(10000);
  auto next = Clock::now();
  double worst = 0.0, worstCpu = 0.0, total = 0.0;
  int64_t k = 0;
  for (auto _ : state) {
    std::this_thread::sleep_until(next);
    next += period;
    const auto t0 = Clock::now();
    const double c0 = threadCpuUs();
    {
      const iplug::IPlugVST3::ProcessScope call(*p);
      if (changes) {
        for (int j = 0; j < 3; ++j) {
          const int idx = Velkaris::kWaveTableParams[j];
          p->GetParam(idx)->Set((k * 3 + j * 11) % eROMTable_Count);
          p->OnParamChange(idx);
        }
        p->ProcessMidiMsg(iplug::IMidiMsg(240, 0xC0, static_cast<uint8_t>(k % 8), 0));
      }
      if (k % 25 == 0) {
        for (int v = 0; v < 8; ++v) {
          const auto older = static_cast<uint8_t>(40 + (k / 25 + 7) % 8 * 5 + v);
          const auto note = static_cast<uint8_t>(40 + (k / 25) % 8 * 5 + v);
          p->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, older, 0));
          p->ProcessMidiMsg(iplug::IMidiMsg(1, 0x90, note, 100));
        }
      }
      p->ProcessBlock(nullptr, outs, kBlock);
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    state.SetIterationTime(us * 1e-6);
    worst = std::max(worst, us);
    worstCpu = std::max(worstCpu, threadCpuUs() - c0);
    total += us;
    benchmark::DoNotOptimize(l[kBlock - 1]);
    ++k;
  }
  p->waitForWorker();
  state.counters["worst_block_us"] = worst;
  state.counters["worst_block_cpu_us"] = worstCpu;
  state.counters["mean_block_us"] = total / static_cast<double>(std::max<int64_t>(k, 1));
}
BENCHMARK(BM_WorstBlock)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Repetitions(5)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_ProgramChangeHeard(benchmark::State& state) {
  constexpr int kBlock = 64;
  auto p = makeInstrument(kBlock);
  double l[kBlock], r[kBlock];
  double* outs[2] = {l, r};
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(kBlock / kFs * 1e9));
  double heard = 0.0;
  int changes = 0;
  for (auto _ : state) {
    // A chord, then a program change with a note behind it; blocks until the note plays.
    auto next = Clock::now();
    auto block = [&] {
      std::this_thread::sleep_until(next);
      next += period;
      const iplug::IPlugVST3::ProcessScope call(*p);
      p->ProcessBlock(nullptr, outs, kBlock);
    };
    for (int b = 0; b < 20; ++b) block();
    const auto t0 = Clock::now();
    {
      const iplug::IPlugVST3::ProcessScope call(*p);
      p->ProcessMidiMsg(iplug::IMidiMsg(0, 0xC0, static_cast<uint8_t>(changes % 8), 0));
      p->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
    }
    do {
      block();
    } while (p->programChangeHeld());
    heard += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ++changes;
    {
      const iplug::IPlugVST3::ProcessScope call(*p);
      p->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, 60, 0));
    }
    for (int b = 0; b < 40; ++b) block();  // the tables of the recall are built meanwhile
  }
  p->waitForWorker();
  state.counters["heard_ms"] = heard / std::max(changes, 1);
}
BENCHMARK(BM_ProgramChangeHeard)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
