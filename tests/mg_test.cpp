/*
 * Checks the modulation generator MG in its free-running, sample-and-hold and clock-synced modes,
 * and the ParkMiller generator it draws from. Free-running, update turns the counter into a phase
 * x = (period - 1 - 2·counter)·inv, with inv = 1/(period - 1), and shapes x by the waveform type.
 * It then counts the counter down, wrapping from 0 to period - 1. setPeriod rescales the counter
 * so the phase carries over. Sample-and-hold draws from one process-wide ParkMiller sequence, so
 * those tests reset it before and after; when synced, period and counter follow a Clock column
 * chosen by syncRateIndex, scaled by the tick length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "clock.h"
#include "mg.h"
#include "random.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Collects the value after each of n updates, so index i is what the (i+1)-th tick produced.
std::vector<double> run(MG& mg, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    mg.update();
    v.push_back(mg.value);
  }
  return v;
}

TEST(MGFree, ConstructedState) {
  MG mg;
  EXPECT_EQ(mg.value, 0.0);
  EXPECT_FALSE(mg.hasOwner());
  EXPECT_EQ(mg.type, 0);
  EXPECT_EQ(mg.period, 1);
  EXPECT_EQ(mg.requestedPeriod, 1);
  EXPECT_EQ(mg.syncRateIndex, 9);
  EXPECT_EQ(mg.counter, 0);
  EXPECT_FALSE(mg.sync);
}

TEST(MGFree, SawUpAtPeriodFour) {
  MG mg;
  mg.type = MG::kSawUp;
  mg.setPeriod(4);
  const auto v = run(mg, 9);
  // The counter starts at 0 and wraps to 3, so counters 0, 3, 2, 1 give x = 1 - 2c/3 = 1, -1,
  // -1/3, 1/3, and saw-up outputs x itself.
  const double expected[] = {1, -1, -1.0 / 3, 1.0 / 3, 1, -1, -1.0 / 3, 1.0 / 3, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(v[i], expected[i], 1e-15) << i;
}

TEST(MGFree, PeriodChangeCarriesThePhase) {
  struct Case {
    int oldPeriod;
    int64_t counter;
    int newPeriod;
    int64_t newCounter;
  } cases[] = {{4, 3, 8, 6}, {4, 3, 2, 1},   {4, 0, 8, 0},  {100, 99, 7, 6}, {4, 3, 0, 0},
               {4, 4, 8, 0},  {4, 3, 1, 0},  {4, 2, -3, 0}, {1000, 999, 100000, 99900}};
  // The new counter is the old one times newPeriod / oldPeriod, truncated: 3·8/4 = 6, 3·2/4 = 1.5
  // → 1, 99·7/100 = 6.93 → 6, 999·100000/1000 = 99900. A result at or past the new period (4 of 4
  // → 8 of 8), a result of 0.75, and a zero or negative period all give 0, and a negative period
  // is stored as 0.
  for (const auto& k : cases) {
    MG mg;
    mg.setPeriod(k.oldPeriod);
    mg.counter = k.counter;
    mg.setPeriod(k.newPeriod);
    EXPECT_EQ(mg.counter, k.newCounter) << k.oldPeriod << " " << k.counter << " -> " << k.newPeriod;
    EXPECT_EQ(mg.period, std::max(k.newPeriod, 0));
    EXPECT_EQ(mg.requestedPeriod, std::max(k.newPeriod, 0));
  }
}

TEST(MGFree, WaveformsAtPhasePoints) {
  // Period 5: counter c gives the phase x = 1 - c/2.
  struct Case {
    int type;
    int counter;
    double value;
  } cases[] = {
      {MG::kSine, 4, 0.0},      {MG::kSine, 3, 1.0},       {MG::kSine, 2, 0.0},
      {MG::kSine, 1, -1.0},     {MG::kTriangle, 4, -1.0},  {MG::kTriangle, 3, 0.0},
      {MG::kTriangle, 2, 1.0},  {MG::kTriangle, 1, 0.0},   {MG::kTriangle, 0, -1.0},
      {MG::kSawDown, 4, 1.0},   {MG::kSawDown, 1, -0.5},   {MG::kSawUp, 3, -0.5},
      {MG::kSawUp, 0, 1.0},     {MG::kRectangle, 3, 1.0},  {MG::kRectangle, 2, -1.0},  // x = 0
      {MG::kRectangle, 0, -1.0}, {17, 2, 0.0},  // no such waveform: silent
  };
  // Read against x, sine is sin((x + 1)π), triangle 1 - 2|x|, saw-down -x and saw-up x. The
  // rectangle is +1 for x < 0 and -1 from x = 0 on, and an unknown type outputs 0.
  for (const auto& k : cases) {
    MG mg;
    mg.type = k.type;
    mg.setPeriod(5);
    mg.counter = k.counter;
    mg.update();
    EXPECT_NEAR(mg.value, k.value, 1e-15) << "type " << k.type << " counter " << k.counter;
  }
}

TEST(MGFree, SineIsTheSineOfThePhase) {
  MG mg;
  mg.setPeriod(97);
  for (int i = 0; i < 200; ++i) {
    const int64_t c = mg.counter;
    mg.update();
    // Period 97 gives inv = 1/96, and the counter runs 0, 96, 95, …, so 200 ticks cross several
    // wraps.
    const double x = 1.0 - 2.0 * static_cast<double>(c) / 96.0;
    EXPECT_NEAR(mg.value, std::sin((x + 1.0) * kPi), 1e-14);
  }
}

TEST(MGFree, PeriodsBelowTwoGiveTheConstantPhase) {
  struct Case {
    int type;
    double value;
  } cases[] = {{MG::kSine, std::sin(kPi)}, {MG::kTriangle, 1.0}, {MG::kSawDown, 0.0},
               {MG::kSawUp, 0.0},          {MG::kRectangle, -1.0}};
  // With period 0 or 1, inv is 0, so x stays 0: sine gives sin(π), triangle 1, both saws 0 and
  // rectangle -1. The counter also must not go negative.
  for (int period : {0, 1}) {
    for (const auto& k : cases) {
      MG mg;
      mg.type = k.type;
      mg.setPeriod(period);
      EXPECT_EQ(mg.inv, 0.0);
      for (double v : run(mg, 5)) EXPECT_EQ(v, k.value) << "period " << period << " type " << k.type;
      EXPECT_GE(mg.counter, 0);
    }
  }
}

class MGSampleHold : public ::testing::Test {
 protected:
  // Every MG shares the generator, so each test starts from the reset state and leaves it reset
  // for the next.
  void SetUp() override { MG::resetRandom(); }
  void TearDown() override { MG::resetRandom(); }
};

TEST_F(MGSampleHold, SeedSequenceFromProgramStart) {
  // Successive products by the multiplier 16807 modulo 2^32, read as signed and starting from the
  // reset state 1; 16807² = 282475249.
  const int32_t seeds[] = {16807, 282475249, 1622647863, -1199696159};
  MG mg;
  mg.type = MG::kSampleHold;
  mg.setPeriod(2);  // the phase wraps every second tick
  const auto v = run(mg, 9);
  EXPECT_EQ(v[0], 0.0);  // no wrap yet
  for (int k = 0; k < 4; ++k) {
    // The factor maps the signed seed into (-1, 1), the range the ParkMiller test below checks.
    EXPECT_EQ(v[1 + 2 * k], seeds[k] * 4.6566129e-10) << k;
    EXPECT_EQ(v[2 + 2 * k], seeds[k] * 4.6566129e-10) << k;  // held until the next wrap
  }
  EXPECT_NEAR(v[1], 7.8e-6, 1e-7);
  EXPECT_NEAR(v[3], 0.1315, 1e-4);
  EXPECT_NEAR(v[5], 0.7556, 1e-4);
  EXPECT_NEAR(v[7], -0.5587, 1e-4);
}

TEST_F(MGSampleHold, GeneratorsShareOneProcessWideSequence) {
  MG a, b;
  for (MG* mg : {&a, &b}) {
    mg->type = MG::kSampleHold;
    mg->setPeriod(2);
    // At period 2 from counter 0, this first update draws nothing; the next one wraps the phase
    // and draws.
    mg->update();
  }
  a.update();  // draws 16807
  b.update();  // draws the next seed
  EXPECT_EQ(a.value, 16807 * 4.6566129e-10);
  EXPECT_EQ(b.value, 282475249 * 4.6566129e-10);
  // Another generator of the same kind (the voices' noise) has its own sequence.
  ParkMiller noise;
  EXPECT_EQ(noise.nextSeed(), 16807);
  // The separate generator's draw left the shared one where b put it.
  EXPECT_EQ(MG::random().current(), 282475249u);
}

TEST_F(MGSampleHold, OtherWaveformsLeaveTheHeldValueAndPhase) {
  MG mg;
  mg.setPeriod(2);
  mg.type = MG::kSawUp;
  run(mg, 4);
  // Only sample-and-hold tracks lastPhase and draws, so after four saw-up ticks both stay at their
  // reset values.
  EXPECT_EQ(mg.lastPhase, 0.0);
  EXPECT_EQ(MG::random().current(), 1u);
}

TEST(ParkMillerRandom, WrapsModulo2To32) {
  ParkMiller g;
  g.reset(0x80000000u);
  // 16807 is odd, so 2^31 · 16807 ≡ 2^31 modulo 2^32, which reads back as INT32_MIN; 0xFFFFFFFF is
  // -1 and gives -16807.
  EXPECT_EQ(g.nextSeed(), static_cast<int32_t>(0x80000000u * 16807u));
  g.reset(0xFFFFFFFFu);
  EXPECT_EQ(g.nextSeed(), -16807);
  g.reset();
  double lo = 1, hi = -1;
  // next() stays strictly inside (-1, 1) yet comes within 0.01 of both ends over 100000 draws.
  for (int i = 0; i < 100000; ++i) {
    const double v = g.next();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GT(lo, -1.0);
  EXPECT_LT(hi, 1.0);
  EXPECT_LT(lo, -0.99);
  EXPECT_GT(hi, 0.99);
}

// Two instances on two audio threads draw from the same process-wide generator.
TEST(ParkMillerThreads, ConcurrentDrawsAreRaceFree) {
  MG::resetRandom();
  auto draw = [] {
    double sum = 0;
    // The only assertion is that the sums are finite. Resetting afterwards keeps the advanced
    // shared state out of other tests.
    for (int i = 0; i < 200000; ++i) sum += MG::random().next();
    return sum;
  };
  double s1 = 0, s2 = 0;
  std::thread t([&] { s1 = draw(); });
  s2 = draw();
  t.join();
  EXPECT_TRUE(std::isfinite(s1 + s2));
  MG::resetRandom();
}

// A caller that computes a stretch of draws itself (the voice lanes) takes it at once: the same
// values as drawing one by one, and the generator stands where those draws leave it.
TEST(ParkMillerRandom, TakenStretchEqualsSingleDraws) {
  uint32_t power = 1;
  // Each step only multiplies by kMultiplier modulo 2^32, so one multiplication by its 1000th
  // power lands where 1000 steps do.
  for (int i = 0; i < 1000; ++i) power *= ParkMiller::kMultiplier;
  ParkMiller one, many;
  one.reset(12345u);
  many.reset(12345u);
  // take hands back the state before the jump, and the caller steps through the stretch from
  // there.
  const uint32_t from = many.take(power);
  EXPECT_EQ(from, 12345u);
  uint32_t s = from;
  for (int i = 0; i < 1000; ++i) {
    s *= ParkMiller::kMultiplier;
    ASSERT_EQ(static_cast<int32_t>(s), one.nextSeed()) << i;
  }
  EXPECT_EQ(many.current(), one.current());
}

class MGSync : public ::testing::Test {
 protected:
  void start(double fs, double tempo, int rate) {
    clock.sampleRate = fs;
    iplug::ITimeInfo info;
    info.mTempo = tempo;
    clock.synchronize(&info);
    // Integer milliseconds of samples: 48 per control tick at 48 kHz, 192 at 192 kHz.
    spt = static_cast<int>(fs) / 1000;
    mg.setVelkaris(&clock, &spt);
    mg.syncRateIndex = rate;
    mg.type = MG::kSawUp;
    mg.setSync(true);
  }
  // One control tick: the generator reads the clock, then the tick's samples run.
  void controlTick() {
    mg.update();
    for (int i = 0; i < spt; ++i) clock.tick();
  }
  Clock clock;
  int spt = 0;
  MG mg;
};

TEST_F(MGSync, PhaseFollowsTheClockGrid) {
  start(48000, 120, 9);  // "1/4": 24000 samples, 500 ticks
  for (int i = 0; i < 2000; ++i) {
    const int64_t c = clock.counter[9];
    const int64_t p = clock.period[9];
    controlTick();
    EXPECT_EQ(mg.period, 2 * spt * p);
    // The generator's period is 2·spt·p and its counter 2·spt·c, giving x = 1 - 2·counter/(period
    // - 1). A clock counter at or past p reads as x = 1. Here the period is 2·48·24000 = 2304000.
    const double x = c >= p ? 1.0 : 1.0 - 2.0 * (2.0 * spt * c) / (2.0 * spt * p - 1);
    ASSERT_NEAR(mg.value, x, 1e-14) << i;
  }
}

TEST_F(MGSync, SlowRateAtExtremeTempoAnd192kHzDoesNotOverflow) {
  start(192000, Clock::kMinTempo, 0);  // "4/1" at 1 bpm: 184320000 samples
  ASSERT_EQ(clock.period[0], 184320000);
  for (int i = 0; i < 3; ++i) controlTick();
  // 2·192·184320000 ≈ 7.1e10 is past INT32_MAX, so the period needs 64 bits.
  EXPECT_EQ(mg.period, int64_t{2} * 192 * 184320000);
  EXPECT_GT(mg.period, int64_t{INT32_MAX});
  // Three ticks into the interval: the phase has barely left -1.
  const double x = 1.0 - 2.0 * (2.0 * 192 * clock.counter[0] + 2.0 * 192 * 192) / (2.0 * 192 * 184320000 - 1);
  EXPECT_NEAR(mg.value, x, 1e-12);
  EXPECT_GT(mg.value, -1.0);
  EXPECT_LT(mg.value, -0.99999);
}

TEST_F(MGSync, RequestedPeriodSurvivesSyncAndPhaseIsRescaledOnLeaving) {
  start(48000, 120, 9);
  // 125 of the beat's 500 ticks.
  for (int i = 0; i < 125; ++i) controlTick();  // a quarter of the way into the beat
  // While synced, setPeriod only records the request, and the running period stays the clock's
  // 2·48·24000.
  mg.setPeriod(10);
  EXPECT_EQ(mg.requestedPeriod, 10);
  EXPECT_EQ(mg.period, 2 * 48 * 24000);
  const int64_t c = mg.counter;
  mg.setSync(false);
  EXPECT_EQ(mg.period, 10);
  // Leaving sync restores the requested period and scales the counter by 10 / 2304000, truncated,
  // so the phase carries over; inv becomes 1/(10 - 1).
  EXPECT_EQ(mg.counter, static_cast<int64_t>(c * (10.0 / (2 * 48 * 24000))));
  EXPECT_DOUBLE_EQ(mg.inv, 1.0 / 9);
}

TEST(MGSyncWithoutOwner, CounterRunsDownAndStays) {
  MG mg;
  mg.type = MG::kSawUp;
  mg.setPeriod(5);
  mg.update();  // counter 0 -> 4
  mg.setSync(true);
  const auto v = run(mg, 8);
  // Without a clock, sync stops the wrap: counters 4 down to 0 give x = -1 … 1, then the counter
  // stays at 0, holding x = 1.
  const double expected[] = {-1, -0.5, 0, 0.5, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(v[i], expected[i]) << i;
  EXPECT_EQ(mg.counter, 0);
}

TEST(MGSyncWithoutOwner, ZeroTickLengthGivesConstantPhase) {
  Clock clock;
  int spt = 0;  // before the first reset
  MG mg;
  mg.setVelkaris(&clock, &spt);
  mg.type = MG::kTriangle;
  mg.setSync(true);
  // With a tick length of 0 the phase stays at 0, where the triangle reads 1.
  for (double v : run(mg, 3)) EXPECT_EQ(v, 1.0);
}

}  // namespace
