// The chorus per stereo sample, at the two ends of its line clock (one and eight line steps per
// sample) and under the default modulation, with the per-tick update as block processing runs it.
#include <benchmark/benchmark.h>

#include <vector>

#include "chorus.h"
#include "random.h"

static void BM_ChorusProcess(benchmark::State& state) {
  Chorus c;
  c.init(48000);
  const int mode = static_cast<int>(state.range(0));
  if (mode < 2) {
    c.depth = 0.0;
    c.delay = mode == 0 ? 1.0 : 0.0;  // step 1 or step 0.125
  }
  c.feedback = 0.5;
  ParkMiller g;
  std::vector<double> in(4800);
  for (auto& x : in) x = g.next();
  size_t n = 0;
  for (auto _ : state) {
    if (n % 48 == 0) c.update();
    double l = in[n % in.size()], r = -l;
    c.process(&l, &r);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
// 0: step 1, 1: step 0.125 (worst case), 2: the defaults (delay 0.04, depth 0.15).
BENCHMARK(BM_ChorusProcess)->Arg(0)->Arg(1)->Arg(2);

// The chorus as the instrument runs it: ticks of 48 samples at 48 kHz (an update, then the block),
// the default delay (0.5) and depth, a sounding input. Args: feedback 0 (the default) or 0.5; the
// instruction set of its paired path (0 baseline, 1 AVX2, 2 AVX-512; skipped where missing).
static void BM_ChorusBlock(benchmark::State& state) {
  const isa::Set sets[] = {isa::Set::kBaseline, isa::Set::kAvx2, isa::Set::kAvx512};
  const isa::Set set = sets[state.range(1)];
  if (!isa::runs(set)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  Chorus c;
  c.init(48000);
  c.instructionSet = set;
  c.delay = 0.5;
  c.depth = 0.15;
  c.feedback = state.range(0) / 10.0;
  ParkMiller g;
  constexpr int kTick = 48;
  std::vector<double> in(4800);
  for (auto& x : in) x = g.next();
  double l[kTick], r[kTick];
  size_t n = 0;
  for (auto _ : state) {
    c.update();
    for (int j = 0; j < kTick; ++j) l[j] = in[(n + j) % in.size()], r[j] = -l[j];
    c.processBlock(l, r, kTick);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
    n += kTick;
  }
  state.counters["ns_per_sample"] = benchmark::Counter(
      kTick, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChorusBlock)->ArgsProduct({{0, 5}, {0, 1, 2}});
