// Cost of the ladder filter per sample (both channels), per mode, with the cutoff moving every
// sample (the coefficients are recomputed each time), with a fixed cutoff, and silent.
// Run: ./build/dcf_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dcf.h"
#include "numeric.h"

namespace {

constexpr int kBlock = 4096;

struct Signals {
  std::vector<double> input;
  std::vector<int> sweep;  // pitch offsets: a triangle, a different pitch on every sample
  Signals() : input(kBlock), sweep(kBlock) {
    for (int n = 0; n < kBlock; ++n) {
      input[n] = 0.5 * std::sin(0.05 * n) + 0.3 * std::sin(0.31 * n);
      const int t = n % 2048;
      sweep[n] = (t < 1024 ? t : 2048 - t) * 6 - 3000;
    }
  }
};

const Signals& signals() {
  static const Signals s;
  return s;
}

DCF makeFilter(int type, double resonance) {
  DCF f;
  f.setSampleRate(48000.0);
  f.setType(static_cast<Properties::DCFType>(type));
  f.setCutoff(9000, false);
  f.setResonance(resonance);
  return f;
}

void setCounters(benchmark::State& state, int samplesPerIteration) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      double(samplesPerIteration), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}

// Cutoff moving every sample: the path a filter envelope or cutoff modulation takes.
void BM_DCF_MovingCutoff(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  DCF f = makeFilter(int(state.range(0)), 0.7);
  const auto& s = signals();
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      double l = s.input[n], r = -s.input[n];
      f.process(&l, &r, s.sweep[n]);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  setCounters(state, kBlock);
}
BENCHMARK(BM_DCF_MovingCutoff)->Arg(0)->Arg(1)->Arg(2)->ArgName("type");

// Fixed cutoff: the coefficients are cached.
void BM_DCF_FixedCutoff(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  DCF f = makeFilter(int(state.range(0)), 0.7);
  const auto& s = signals();
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      double l = s.input[n], r = -s.input[n];
      f.process(&l, &r, 0);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  setCounters(state, kBlock);
}
BENCHMARK(BM_DCF_FixedCutoff)->Arg(0)->Arg(1)->Arg(2)->ArgName("type");

// Silent input after a long silence: must cost the same as the active filter above. Arg 1: with
// flush-to-zero (as in the process call), arg 0: without (the alternating offset alone).
void BM_DCF_Silent(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  unsigned int saved = _mm_getcsr();
  if (flush) _mm_setcsr(saved | 0x8040u);
  else _mm_setcsr(saved & ~0x8040u);
  DCF f = makeFilter(0, 0.7);
  for (int n = 0; n < 10 * 48000; ++n) {  // ten seconds of silence first
    double l = 0, r = 0;
    f.process(&l, &r, 0);
  }
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      double l = 0, r = 0;
      f.process(&l, &r, 0);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  _mm_setcsr(saved);
  setCounters(state, kBlock);
}
BENCHMARK(BM_DCF_Silent)->Arg(1)->Arg(0)->ArgName("flush");

// 64 filters per sample, each with its own moving cutoff: what a full voice load costs.
void BM_DCF_64Voices(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  std::vector<DCF> filters;
  for (int v = 0; v < 64; ++v) {
    filters.push_back(makeFilter(int(state.range(0)), 0.1 + 0.0125 * v));
    filters.back().setCutoff(6000 + 100 * v, false);
  }
  const auto& s = signals();
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      for (int v = 0; v < 64; ++v) {
        double l = s.input[n], r = -s.input[n];
        filters[v].process(&l, &r, s.sweep[(n + 64 * v) % kBlock]);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
      }
    }
  }
  setCounters(state, kBlock * 64);
}
BENCHMARK(BM_DCF_64Voices)->Arg(0)->Arg(1)->Arg(2)->ArgName("type");

}  // namespace
