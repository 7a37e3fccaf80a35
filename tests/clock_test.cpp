/*
 * Tests for the tempo-synced clock. Each test builds a Clock, sets its sample rate and feeds it
 * host time info through synchronize(). Then it checks the per-rate periods, the grid boundaries,
 * the countdowns that tick() advances, and how faulty tempos or positions are handled. Rates are
 * looked up by label, so the tests do not depend on the order of the rate table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clock.h"
#include "iplug/ITimeInfo.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Leaves every other ITimeInfo field at its default. The sample position defaults to 0.
iplug::ITimeInfo timeInfo(double tempo, double ppq = 0.0, bool running = false, double samplePos = 0.0) {
  iplug::ITimeInfo info;
  info.mTempo = tempo;
  info.mPPQPos = ppq;
  info.mTransportIsRunning = running;
  info.mSamplePos = samplePos;
  return info;
}

// The sample rate must be set before synchronize(), because the periods are derived from it.
Clock clockAt(double fs, double tempo, double ppq = 0.0, bool running = false) {
  Clock c;
  c.sampleRate = fs;
  const auto info = timeInfo(tempo, ppq, running);
  c.synchronize(&info);
  return c;
}

int rateIndex(const char* label) {
  for (int r = 0; r < Clock::kNumRates; ++r)
    if (std::string(labelSyncRates[r]) == label) return r;
  // On an unknown label the test is marked failed but goes on with index 0, the "4/1" rate.
  ADD_FAILURE() << "no rate " << label;
  return 0;
}

TEST(ClockDefaults, ConstructedClockIsDefinedBeforeTheFirstSynchronisation) {
  Clock c;
  EXPECT_EQ(c.position, 0.0);
  EXPECT_EQ(c.sampleRate, 44100.0);
  EXPECT_EQ(c.lastPPQ, -1.0);
  // 60 / 120 bpm * 44100 Hz gives 22050 samples per beat, so the clock is usable before any host
  // info arrives.
  EXPECT_EQ(c.samplesPerBeat, 22050.0);
  for (int r = 0; r < Clock::kNumRates; ++r) {
    EXPECT_EQ(c.counter[r], 0);
    EXPECT_EQ(c.periodExact[r], Clock::syncRate[r] * 22050.0);
    EXPECT_EQ(c.boundary[r], 0.0);
  }
  // With position 0 on the grid, the first tick reaches the quarter boundary and loads the full
  // 22050-sample period.
  c.tick();  // arms the grid from position 0
  EXPECT_EQ(c.counter[rateIndex("1/4")], 22050);
}

TEST(ClockRates, LabelsAndLengths) {
  EXPECT_STREQ(labelSyncRates[0], "4/1");
  EXPECT_STREQ(labelSyncRates[9], "1/4");
  EXPECT_STREQ(labelSyncRates[19], "1/64");
  EXPECT_EQ(Clock::syncRate[8], 4.0 / 3.0);
  EXPECT_EQ(Clock::syncRate[11], 2.0 / 3.0);
  EXPECT_EQ(Clock::syncRate[14], 1.0 / 3.0);
  EXPECT_EQ(Clock::syncRate[17], 1.0 / 6.0);
  // The rate table must run strictly from longest to shortest.
  for (int r = 1; r < Clock::kNumRates; ++r) EXPECT_LT(Clock::syncRate[r], Clock::syncRate[r - 1]);
}

TEST(ClockSynchronize, PeriodsAt120BpmAnd48kHz) {
  const Clock c = clockAt(48000, 120);
  // 60 / 120 * 48000 gives 24000 samples per beat. Each rate's exact period is its length in beats
  // times that, so "1/16T" is 24000 / 6 = 4000 and "1/4." is 1.5 * 24000 = 36000.
  EXPECT_EQ(c.samplesPerBeat, 24000.0);
  struct Case {
    const char* label;
    double exact;
    int period;
  } cases[] = {{"1/4", 24000, 24000}, {"1/64", 1500, 1500},  {"4/1", 384000, 384000},
               {"1/16T", 4000, 4000}, {"1/2T", 32000, 32000}, {"1/4.", 36000, 36000},
               {"1/32.", 4500, 4500}};
  for (const auto& k : cases) {
    const int r = rateIndex(k.label);
    EXPECT_NEAR(c.periodExact[r], k.exact, 1e-9) << k.label;
    EXPECT_EQ(c.period[r], k.period) << k.label;
  }
}

TEST(ClockSynchronize, PeriodsRoundToNearestSample) {
  // 44100 Hz at 121 bpm: a quarter is 21867.768.. samples.
  const Clock c = clockAt(44100, 121);
  const int r = rateIndex("1/4");
  EXPECT_NEAR(c.periodExact[r], 60.0 / 121 * 44100, 1e-9);
  // 21867.768 rounds up to 21868, not down.
  EXPECT_EQ(c.period[r], 21868);
}

TEST(ClockSynchronize, TempoRoundingAndFaultyTempos) {
  EXPECT_EQ(roundTempo(99.9996), 100.0);
  EXPECT_EQ(roundTempo(133.3334), 133.333);
  struct Case {
    double before;  // a valid tempo the clock already has
    double host;
    double used;
  } cases[] = {
      {90, 0, 120},        {90, -30, 120},  {90, 99.9996, 100}, {90, 0.0004, 120},  // rounds to 0
      {90, kNaN, 90},      {90, kInf, 90},  {90, -kInf, 90},    {90, 0.5, 90},      // kept
      {90, 1.0, 1.0},      {90, 999, 999},
  };
  for (const auto& k : cases) {
    Clock c = clockAt(48000, k.before);
    const auto info = timeInfo(k.host);
    c.synchronize(&info);
    EXPECT_EQ(c.samplesPerBeat, 60.0 / k.used * 48000) << k.host;
    EXPECT_EQ(c.tempo, k.used) << k.host;
  }
  // A first faulty tempo falls back to the default.
  EXPECT_EQ(clockAt(48000, kNaN).samplesPerBeat, 24000.0);
}

TEST(ClockSynchronize, NullTimeInfoActsAsTheDefaults) {
  Clock c;
  c.sampleRate = 48000;
  c.synchronize(nullptr);
  EXPECT_EQ(c.samplesPerBeat, 24000.0);
  // A null pointer still sets the defaults: 120 bpm and a ppq position of 0.
  EXPECT_EQ(c.lastPPQ, 0.0);
}

TEST(ClockSynchronize, RunningTransportSetsPositionAndGrid) {
  const Clock c = clockAt(48000, 120, 1.5, true);
  // 1.5 beats * 24000 gives position 36000. Each boundary is the first grid point at or after it:
  // 2 beats for a quarter, 4 for a whole, 16 for "4/1".
  EXPECT_EQ(c.position, 36000.0);
  EXPECT_EQ(c.boundary[rateIndex("1/4")], 48000.0);
  EXPECT_EQ(c.boundary[rateIndex("1/8")], 36000.0);  // exactly on the grid
  EXPECT_EQ(c.boundary[rateIndex("1/1")], 96000.0);
  EXPECT_EQ(c.boundary[rateIndex("4/1")], 384000.0);
  EXPECT_EQ(c.lastPPQ, 1.5);
}

TEST(ClockSynchronize, NegativeSamplePositionIsTakenAsIs) {
  Clock c;
  c.sampleRate = 48000;
  const auto info = timeInfo(120, 3.0, true, -480.0);
  c.synchronize(&info);
  // The negative sample position becomes the position even though the ppq says beat 3. The next
  // quarter then lies at 0.
  EXPECT_EQ(c.position, -480.0);
  EXPECT_EQ(c.boundary[rateIndex("1/4")], 0.0);
}

TEST(ClockSynchronize, NonFiniteSamplePositionFallsBackToPPQ) {
  for (double bad : {-kInf, kNaN, kInf}) {
    Clock c;
    c.sampleRate = 48000;
    const auto info = timeInfo(120, 1.5, true, bad);
    c.synchronize(&info);
    // Each non-finite sample position is ignored, and the position comes from ppq 1.5 instead,
    // giving 36000.
    EXPECT_EQ(c.position, 36000.0) << bad;
  }
}

TEST(ClockSynchronize, JumpBackResetsPositionAndCountdowns) {
  Clock c = clockAt(48000, 120, 4.0, true);
  for (int i = 0; i < 1000; ++i) c.tick();
  const auto back = timeInfo(120, 2.0, true);
  c.synchronize(&back);
  // A ppq earlier than the last one restarts from 0 and reloads every countdown with its full
  // period.
  EXPECT_EQ(c.position, 0.0);
  for (int r = 0; r < Clock::kNumRates; ++r) {
    EXPECT_EQ(c.counter[r], c.period[r]) << r;
    EXPECT_EQ(c.boundary[r], 0.0) << r;
  }
}

TEST(ClockSynchronize, UnchangedPositionLetsTheClockRunOn) {
  Clock c = clockAt(48000, 120, 0.0, false);
  for (int i = 0; i < 30000; ++i) c.tick();
  const int r = rateIndex("1/4");
  const double boundary = c.boundary[r];
  const int counter = c.counter[r];
  const auto same = timeInfo(120, 0.0, false);
  c.synchronize(&same);
  // A repeated ppq leaves the position the clock has counted itself (30000 ticks) and the grid
  // untouched.
  EXPECT_EQ(c.position, 30000.0);
  EXPECT_EQ(c.boundary[r], boundary);
  EXPECT_EQ(c.counter[r], counter);
}

TEST(ClockSynchronize, NonFinitePPQKeepsTheLastPosition) {
  // 1e308 is finite, but converting it to samples overflows, so it is treated like NaN and the
  // infinities.
  for (double bad : {kNaN, kInf, -kInf, 1e308}) {
    Clock c = clockAt(48000, 120, 1.5, true);
    for (int i = 0; i < 100; ++i) c.tick();
    const auto info = timeInfo(120, bad, true);
    c.synchronize(&info);
    // The ticks still count, 36000 + 100, while the last good ppq is kept.
    EXPECT_EQ(c.position, 36100.0) << bad;
    EXPECT_EQ(c.lastPPQ, 1.5) << bad;
    for (int r = 0; r < Clock::kNumRates; ++r) EXPECT_TRUE(std::isfinite(c.boundary[r]));
  }
}

TEST(ClockTick, CountdownStaysAtZeroUntilItsBoundary) {
  // Position 240 with the transport running: the next quarter is at 24000, counters are still 0.
  Clock c = clockAt(48000, 120, 0.01, true);
  const int r = rateIndex("1/4");
  ASSERT_EQ(c.boundary[r], 24000.0);
  // 240 + 23759 ticks reach 23999, one sample short of the boundary.
  for (int i = 0; i < 23759; ++i) c.tick();
  EXPECT_EQ(c.position, 23999.0);
  EXPECT_EQ(c.counter[r], 0);
  c.tick();
  EXPECT_EQ(c.counter[r], 24000);
  EXPECT_EQ(c.boundary[r], 48000.0);
  c.tick();
  EXPECT_EQ(c.counter[r], 23999);
}

TEST(ClockTick, CountdownCyclesThroughThePeriod) {
  Clock c = clockAt(48000, 120);
  const int r = rateIndex("1/64");
  c.tick();
  // 1500 samples is a 1/64 note at 120 bpm and 48 kHz.
  EXPECT_EQ(c.counter[r], 1500);
  int rearmed = 0;
  for (int i = 0; i < 15000; ++i) {
    const int before = c.counter[r];
    c.tick();
    if (c.counter[r] > before) {
      ++rearmed;
      EXPECT_EQ(before, 1);  // integral period: re-armed just before it would reach 0
    }
  }
  // 15000 ticks over a 1500-sample period give exactly 10 re-arms.
  EXPECT_EQ(rearmed, 10);
}

// Block processing moves the clock a run of samples at once: the same state as sample by sample,
// across boundaries and at a fractional position (whose rounding depends on single steps). At
// 120 bpm and 48 kHz the grid points fall on whole samples, which a run must stop on exactly.
TEST(ClockTick, ManySamplesAtOnceEqualSingleSteps) {
  struct Setting {
    double fs, tempo, ppq;
  };
  for (const Setting s : {Setting{44100, 137.5, 0.0}, Setting{44100, 137.5, 2.25},
                          Setting{44100, 137.5, 1.0e7 + 0.3}, Setting{48000, 120, 0.0},
                          Setting{48000, 120, 3.0}, Setting{48000, 120, 1.0e7}}) {
    const double ppq = s.ppq;
    Clock single = clockAt(s.fs, s.tempo, ppq, true);
    Clock batch = single;
    // A run of 0 must change nothing. 23000 crosses several short-rate boundaries in one call.
    int sizes[] = {1, 7, 44, 300, 4096, 0, 23000};
    for (int round = 0; round < 40; ++round) {
      const int n = sizes[round % 7];
      for (int i = 0; i < n; ++i) single.tick();
      batch.tick(n);
      ASSERT_EQ(batch.position, single.position) << ppq << " round " << round;
      ASSERT_EQ(batch.nextBoundary, single.nextBoundary);
      for (int r = 0; r < Clock::kNumRates; ++r) {
        ASSERT_EQ(batch.counter[r], single.counter[r]) << r;
        ASSERT_EQ(batch.boundary[r], single.boundary[r]) << r;
      }
    }
  }
}

TEST(ClockTick, ResetRearmsEveryCountdown) {
  Clock c = clockAt(48000, 120, 2.25, true);
  for (int i = 0; i < 5000; ++i) c.tick();
  c.reset();
  EXPECT_EQ(c.position, 0.0);
  // Unlike synchronize(), reset() needs no host info. It puts the position at 0 and reloads the
  // full periods.
  for (int r = 0; r < Clock::kNumRates; ++r) EXPECT_EQ(c.counter[r], c.period[r]);
}

TEST(ClockSynchronize, SlowTempoAtHighRateStaysInRange) {
  const Clock c = clockAt(768000, Clock::kMinTempo);
  // Sixteen beats at 1 bpm and 768 kHz is 737,280,000 samples. This is the longest period, and it
  // must still fit a positive int.
  EXPECT_EQ(c.period[0], 16 * 60 * 768000);
  for (int r = 0; r < Clock::kNumRates; ++r) EXPECT_GT(c.period[r], 0);
}

}  // namespace
