// Cost of one envelope update per sample, per envelope type and stage, and of an exponential
// decay that has run down towards 0 (with and without flush-to-zero).
// Run: ./build/eg_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include "eg_exp.h"
#include "eg_linear.h"
#include "numeric.h"
#include "../tests/support/eg.h"

namespace {

constexpr int kBlock = 4096;
constexpr double kFs = 48000.0;
// The sums end here rather than in DoNotOptimize, which would pin them to the stack and put a
// store-to-load round trip on every sample's dependency chain.
volatile double sink;

void setCounters(benchmark::State& state) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      double(kBlock),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each iteration starts from a copy of the prepared envelope so the stage under test never ends.
template <class E>
void run(benchmark::State& state, const E& prepared) {
  for (auto _ : state) {
    E eg = prepared;
    double acc = 0;
    for (int n = 0; n < kBlock; ++n) {
      eg.update();
      acc += eg.level;
    }
    sink = acc;
  }
  setCounters(state);
}

template <class E>
E prepare(double a, double d, double s, double r) {
  E eg = testsupport::makeEG<E>(a, d, s, r, false, kFs);
  eg.start();
  return eg;
}

void BM_LinearEG_Attack(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  run(state, prepare<LinearEG>(1.0, 0.5, 0.5, 0.5));
}
BENCHMARK(BM_LinearEG_Attack);

void BM_LinearEG_Sustain(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  auto eg = prepare<LinearEG>(0.0, 0.0, 0.5, 0.5);
  for (int n = 0; n < 3; ++n) eg.update();
  run(state, eg);
}
BENCHMARK(BM_LinearEG_Sustain);

void BM_ExpEG_Attack(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  run(state, prepare<ExpEG>(1.0, 0.5, 0.5, 0.5));
}
BENCHMARK(BM_ExpEG_Attack);

// Decaying towards sustain 0 at a level well inside the normal range.
void BM_ExpEG_DecayActive(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  auto eg = prepare<ExpEG>(0.0, 0.5, 0.0, 0.5);
  while (eg.stage == ExpEG::kAttack) eg.update();
  run(state, eg);
}
BENCHMARK(BM_ExpEG_DecayActive);

// The same decay after it has run down as far as it goes (sustain 0 never ends the stage).
// flush 1: flush-to-zero and denormals-are-zero on, as in the process call; the level rests on a
// normal number and costs the same as above. flush 0: without them it rests on a denormal.
void BM_ExpEG_DecayedToZero(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  const unsigned int saved = _mm_getcsr();
  _mm_setcsr(flush ? (saved | 0x8040u) : (saved & ~0x8040u));
  auto eg = prepare<ExpEG>(0.0, 0.0, 0.0, 0.5);
  for (int n = 0; n < 200000; ++n) eg.update();
  state.counters["level"] = eg.level;
  run(state, eg);
  _mm_setcsr(saved);
}
BENCHMARK(BM_ExpEG_DecayedToZero)->Arg(1)->Arg(0)->ArgName("flush");

void BM_ExpEG_Release(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  auto eg = prepare<ExpEG>(0.0, 0.0, 1.0, 1.0);
  for (int n = 0; n < 400; ++n) eg.update();
  eg.stop();
  run(state, eg);
}
BENCHMARK(BM_ExpEG_Release);

// The four envelopes of one voice, called on their concrete types as the voice does.
void BM_VoiceEnvelopes(benchmark::State& state) {
  num::ScopedFlushDenormals ftz;
  const auto f = prepare<ExpEG>(0.3, 0.5, 0.2, 0.5);
  const auto a = prepare<ExpEG>(0.1, 0.6, 0.7, 0.5);
  const auto e1 = prepare<LinearEG>(0.5, 0.5, 0.3, 0.5);
  const auto e2 = prepare<LinearEG>(0.2, 0.5, 0.6, 0.5);
  for (auto _ : state) {
    ExpEG fe = f, ae = a;
    LinearEG l1 = e1, l2 = e2;
    double acc = 0;
    for (int n = 0; n < kBlock; ++n) {
      fe.update();
      ae.update();
      l1.update();
      l2.update();
      acc += fe.level + ae.level + l1.level + l2.level;
    }
    sink = acc;
  }
  setCounters(state);
}
BENCHMARK(BM_VoiceEnvelopes);

}  // namespace
