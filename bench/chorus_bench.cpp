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
