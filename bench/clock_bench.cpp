// Per-sample clock tick and per-tick generator update, the costs that block processing pays.
#include <benchmark/benchmark.h>

#include "clock.h"
#include "mg.h"

static void BM_ClockTick(benchmark::State& state) {
  Clock clock;
  clock.sampleRate = 48000;
  iplug::ITimeInfo info;
  info.mTransportIsRunning = true;
  clock.synchronize(&info);
  for (auto _ : state) {
    clock.tick();
    benchmark::DoNotOptimize(clock.counter);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockTick);

static void BM_MGUpdate(benchmark::State& state) {
  Clock clock;
  int spt = 48;
  MG mg;
  mg.setVelkaris(&clock, &spt);
  mg.type = static_cast<int>(state.range(0));
  mg.setPeriod(333);
  mg.setSync(state.range(1) != 0);
  for (auto _ : state) {
    mg.update();
    benchmark::DoNotOptimize(mg.value);
  }
  state.SetItemsProcessed(state.iterations());
}
// Sine and sample-and-hold, free and synchronised.
BENCHMARK(BM_MGUpdate)->Args({MG::kSine, 0})->Args({MG::kSine, 1})->Args({MG::kSampleHold, 0});
