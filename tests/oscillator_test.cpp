// Wave-table oscillator: per-pitch tables, wave choice, and rendered sound measured by DFT.
#include "oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "mipmap.h"
#include "random.h"
#include "support/tables.h"
#include "synth.h"
#include "support/measure.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr unsigned kUserSlot = 65531;  // a user-slot id: builds nothing, keeps the levels

// Builds a ready table of numWaves waves from f(wave, sample), reporting tableId. For the ids of
// the two-reading tables (0..2) the built-in recipe is the same falling saw as the one given here,
// so the table sounds the same whether or not the recipe replaces the levels.
void buildTable(MipMap& m, int numWaves, const std::function<double(int, int)>& f,
                unsigned tableId = kUserSlot) {
  testsupport::buildTable(m, numWaves, f, tableId);
  ASSERT_EQ(m.getTableId(), static_cast<int>(tableId));
  if (tableId > 2) {
    ASSERT_EQ(m.getNumWaves(), numWaves);
  }
}

using testsupport::saw;

std::vector<double> render(Oscillator& o, int n, double fm = 0.0) {
  std::vector<double> out(n);
  for (auto& v : out) v = o.process(fm);
  return out;
}

// Amplitude of the component at freq Hz (Hann window, so neighbours leak little).
double amplitudeAt(const std::vector<double>& x, double fs, double freq) {
  return testsupport::hannAmplitude(x.data(), x.size(), freq, fs);
}

// Frequency of the strongest component within [lo, hi]: golden-section search on the windowed
// spectrum, which peaks at the true frequency of an isolated partial.
double peakFrequency(const std::vector<double>& x, double fs, double lo, double hi) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = lo, b = hi;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = amplitudeAt(x, fs, c), fd = amplitudeAt(x, fs, d);
  while (b - a > 1e-4) {
    if (fc > fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = amplitudeAt(x, fs, c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = amplitudeAt(x, fs, d);
    }
  }
  return (a + b) / 2;
}

// An oscillator on table m at pitch index p, ready to render.
void play(Oscillator& o, MipMap& m, double p, double shape = 0.0, bool interpolate = false) {
  o.interpolate = interpolate;
  o.setMipMap(&m);
  o.setOctave(1);
  o.setWaveShape(shape);
  o.update(p, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Per-pitch tables

TEST(OscillatorTables, IncrementAndLevelAt44100) {
  Oscillator o;
  MipMap m;
  buildTable(m, 1, saw);
  play(o, m, 6144);
  EXPECT_EQ(o.pitchIndex, 6144);
  EXPECT_EQ(o.phaseInc, 398127);
  EXPECT_EQ(o.phaseInc, 0x6132f);
  EXPECT_EQ(o.level, 3);
}

TEST(OscillatorTables, LevelRule) {
  struct Case {
    int32_t inc;
    int level;
  };
  const Case cases[] = {
      {0, 0},          {0x1ffff, 0},   {0x20000, 1},   {0x2ffff, 1},  {0x30000, 2},
      {0x40000, 2},    {0x50000, 3},   {0x80000, 3},   {0x90000, 4},  {0x100000, 4},
      {0x100001, 4},   {0x110000, 5},  {0x1000000, 8}, {0x1010000, 9}, {0x7ffffff, 9},
      {0x8000000, 0},  {INT32_MAX, 0}, {-5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(OscillatorPitchTables::levelFor(c.inc), c.level) << c.inc;
}

TEST(OscillatorTables, WholeTableAgainstDefinition) {
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    auto t = OscillatorPitchTables::get(fs);
    ASSERT_EQ(t->sampleRate, fs);
    for (int i = 0; i <= 17280; ++i) {
      const double exact = Synth::convert2Hz(i) * 134217728.0 / fs;
      ASSERT_EQ(t->freq2PhInc[i], static_cast<int32_t>(exact)) << fs << " " << i;
      const int s = t->freq2PhInc[i] >> 16;
      const int want = t->freq2PhInc[i] < 0x20000 ? 0 : std::min(9, static_cast<int>(std::ceil(std::log2(s))));
      ASSERT_EQ(t->freq2map[i], want) << fs << " " << i;
      if (exact < 0x20000) {
        ASSERT_EQ(t->freq2map[i], 0);
      }
    }
  }
}

TEST(OscillatorTables, SharedPerRateAndIndependentAcrossRates) {
  auto a = OscillatorPitchTables::get(44100);
  auto b = OscillatorPitchTables::get(96000);
  EXPECT_EQ(a, OscillatorPitchTables::get(44100));
  EXPECT_NE(a, b);
  EXPECT_EQ(a->freq2PhInc[6144], 398127);
  EXPECT_EQ(b->freq2PhInc[6144], static_cast<int32_t>(130.813 * 134217728.0 / 96000));
}

TEST(OscillatorTables, VeryLowRateSaturatesWithoutOverflow) {
  // At 1 kHz the top pitches would need increments beyond int32; they saturate, and the unsigned
  // phase arithmetic keeps running (UBSan checks this).
  Oscillator o;
  o.init(1000);
  MipMap m;
  buildTable(m, 1, saw);
  play(o, m, 17280);
  EXPECT_EQ(o.phaseInc, INT32_MAX);
  EXPECT_EQ(o.level, 0);
  for (int i = 0; i < 100; ++i) {
    o.process(0.0);
    ASSERT_LE(o.phase, Oscillator::kPhaseMask);
  }
}

// ---------------------------------------------------------------------------------------------
// Setters and wave choice

TEST(Oscillator, ConstructionState) {
  Oscillator o;
  EXPECT_EQ(o.mipMap, nullptr);
  EXPECT_EQ(o.silent, 1);
  EXPECT_EQ(o.weightA, 1.0);
  EXPECT_EQ(o.lastNumWaves, -1);
  EXPECT_EQ(o.getSampleRate(), 44100.0);
  EXPECT_EQ(o.fmFilter.sampleRate, 44100.0);
  EXPECT_NEAR(o.fmFilter.q, 0.1 + 0.9 * 0.7071067811865476, 1e-15);
  // Without a table update does nothing and the oscillator stays silent.
  o.update(6000, 0);
  EXPECT_EQ(o.silent, 1);
  EXPECT_EQ(o.process(0.3), 0.0);
}

TEST(Oscillator, FrequencyOffsets) {
  Oscillator o;
  o.setOctave(0);
  EXPECT_EQ(o.freqOffset, -1536);
  o.setOctave(3);
  o.setPitch(-7);
  o.setTune(0.5);
  EXPECT_EQ(o.tune, 32);
  EXPECT_EQ(o.freqOffset, 2 * 1536 - 7 * 128 + 32);
  o.setTune(-1.0);
  EXPECT_EQ(o.tune, -64);
  o.setTune(std::nan(""));
  EXPECT_EQ(o.tune, 0);
}

TEST(Oscillator, WaveChoiceAtHalfShapeOn64Waves) {
  MipMap m;
  buildTable(m, 64, saw);
  Oscillator in, raw;
  play(in, m, 6144, 0.5, true);
  EXPECT_EQ(in.waveA, 31);
  EXPECT_EQ(in.waveB, 32);
  EXPECT_DOUBLE_EQ(in.weightA, 0.5);
  EXPECT_DOUBLE_EQ(in.weightB, 0.5);
  play(raw, m, 6144, 0.5, false);
  EXPECT_EQ(raw.waveA, 32);  // round(31.5)
  EXPECT_EQ(in.lastNumWaves, 64);
}

TEST(Oscillator, ShapeClampAndDirty) {
  MipMap m;
  buildTable(m, 64, saw);
  Oscillator o;
  o.interpolate = true;
  play(o, m, 6144, -0.4, true);
  EXPECT_EQ(o.waveShape, 0.0);
  EXPECT_EQ(o.waveA, 0);
  EXPECT_EQ(o.waveB, 1);
  EXPECT_EQ(o.weightA, 1.0);
  o.setWaveShape(1.7);
  EXPECT_EQ(o.dirty, 1);
  o.update(6144, 0);
  EXPECT_EQ(o.waveA, 63);
  EXPECT_EQ(o.waveB, 63);
  o.setWaveShape(1.7);
  EXPECT_EQ(o.dirty, 0);  // the same value again does not mark it dirty
  o.setWaveShape(std::nan(""));
  EXPECT_EQ(o.waveShape, 0.0);
}

TEST(Oscillator, PhaseOffsetsOfTwoReadingTables) {
  struct Case {
    unsigned tableId;
    double shape;
    int offset;
  };
  const Case cases[] = {
      {0, 0.0, 0},    {0, 0.3, 307},   {0, 1.0, 1024}, {1, 0.0, 1024}, {1, 0.3, 716},
      {1, 1.0, 0},    {2, 0.0, 1024},  {2, 0.5, 2048}, {2, 1.0, 3072},
  };
  for (const auto& c : cases) {
    MipMap m;
    buildTable(m, 1, saw, c.tableId);
    Oscillator o;
    play(o, m, 6144, c.shape);
    EXPECT_EQ(o.phaseOffset, c.offset) << c.tableId << " " << c.shape;
  }
}

// The oscillator chooses its waves only when marked or when the wave count changes: a mode flag
// alone, or the same table rebuilt with as many waves, keeps the choice (the voice marks the
// oscillator itself when the Wave Mode or the wave-table parameter changes).
TEST(Oscillator, ChoiceKeptUntilMarkedOrTheWaveCountChanges) {
  MipMap m;
  buildTable(m, 64, saw);
  Oscillator o;
  play(o, m, 6144, 0.5, true);
  EXPECT_EQ(o.waveA, 31);
  o.interpolate = false;
  o.update(6144, 0);
  EXPECT_EQ(o.waveA, 31);
  buildTable(m, 64, testsupport::sine);
  o.update(6144, 0);
  EXPECT_EQ(o.waveA, 31);
  buildTable(m, 5, saw);  // rebuilt in place with another wave count, no new setMipMap
  o.update(6144, 0);
  EXPECT_EQ(o.lastNumWaves, 5);
  EXPECT_EQ(o.waveA, 2);
  EXPECT_EQ(o.waveB, 3);
}

TEST(Oscillator, PitchRangeAndSilence) {
  MipMap m;
  buildTable(m, 1, saw);
  struct Case {
    double base, mod;
    int index;
    bool silent;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {-0.5, 0, 0, false},      {-1.0, 0, 0, true},        {0, -0.99, 0, false},
      {17280, 0, 17280, false}, {17280.9, 0, 17280, false}, {17281, 0, 17280, true},
      {1e300, 0, 17280, true},  {-1e300, 0, 0, true},       {nan, 0, 0, true},
      {8000, nan, 0, true},     {6000, 144, 6144, false},
  };
  for (const auto& c : cases) {
    Oscillator o;
    play(o, m, c.base);
    o.update(c.base, c.mod);
    EXPECT_EQ(o.pitchIndex, c.index) << c.base << " " << c.mod;
    EXPECT_EQ(o.silent != 0, c.silent) << c.base << " " << c.mod;
    if (c.silent) {
      // Silent output, but the phase keeps advancing at the clamped pitch's increment.
      const uint32_t before = o.phase;
      EXPECT_EQ(o.process(0.0), 0.0);
      EXPECT_EQ(o.phase, (before + static_cast<uint32_t>(o.phaseInc)) & Oscillator::kPhaseMask);
    }
  }
}

TEST(Oscillator, RemovingTheTableSilences) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator o;
  play(o, m, 6144);
  ASSERT_EQ(o.silent, 0);
  o.setMipMap(nullptr);
  EXPECT_EQ(o.silent, 1);
  EXPECT_EQ(o.process(0.0), 0.0);
  o.update(6144, 0);
  EXPECT_EQ(o.silent, 1);
}

TEST(Oscillator, RestartAtStartPhase) {
  Oscillator o;
  o.startPhase = 0.25;
  o.restart();
  EXPECT_EQ(o.phase, 33554432u);
  o.startPhase = 0.0;
  o.restart();
  EXPECT_EQ(o.phase, 0u);
}

// ---------------------------------------------------------------------------------------------
// Rendered sound

TEST(OscillatorSound, SawAtNote69Is440HzAt48k) {
  MipMap m;
  buildTable(m, 1, saw, 0);
  Oscillator o;
  o.init(48000);
  play(o, m, 69 * 128);
  const auto x = render(o, 96000);
  EXPECT_NEAR(peakFrequency(x, 48000, 430, 450), 440.0, 0.01);
  // A saw: the second harmonic at about half the fundamental.
  const double h1 = amplitudeAt(x, 48000, 439.99975), h2 = amplitudeAt(x, 48000, 879.9995);
  EXPECT_NEAR(h2 / h1, 0.5, 0.05);
}

TEST(OscillatorSound, TwoRatesSideBySide) {
  MipMap m;
  buildTable(m, 64, saw);
  Oscillator a, b;
  a.init(44100);
  b.init(96000);
  play(a, m, 69 * 128);
  play(b, m, 69 * 128);
  std::vector<double> xa(88200), xb(192000);
  // Interleaved, as two plug-in instances at different rates would run in one host.
  for (size_t i = 0; i < xb.size(); ++i) {
    if (i < xa.size()) xa[i] = a.process(0.0);
    xb[i] = b.process(0.0);
    if (i == 1000) {
      Oscillator c;  // a third instance set up at yet another rate mid-render
      c.init(22050);
      a.update(69 * 128, 0);
      b.update(69 * 128, 0);
    }
  }
  EXPECT_NEAR(peakFrequency(xa, 44100, 430, 450), 440.0, 0.01);
  EXPECT_NEAR(peakFrequency(xb, 96000, 430, 450), 440.0, 0.01);
  EXPECT_EQ(a.getSampleRate(), 44100.0);
  EXPECT_EQ(b.getSampleRate(), 96000.0);
}

TEST(OscillatorSound, OctaveAndFineTuneMovePitch) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator o;
  o.init(48000);
  play(o, m, 57 * 128);  // note 57 (220 Hz)
  o.setOctave(2);        // "4'": one octave up
  o.setPitch(0);
  o.update(57 * 128, 0);
  EXPECT_NEAR(peakFrequency(render(o, 96000), 48000, 430, 450), 440.0, 0.01);
  o.setOctave(1);
  o.setPitch(12);
  o.setTune(1.0);  // +64 units: half way to note 70, linear in Hz
  o.update(57 * 128, 0);
  EXPECT_NEAR(peakFrequency(render(o, 96000), 48000, 445, 460), (440.0 + 466.164) / 2, 0.01);
}

TEST(OscillatorSound, MorphAndRawReadTheChosenWaves) {
  // Even waves hold harmonic 1, odd waves harmonic 2: the mix shows which waves are read.
  MipMap m;
  buildTable(m, 64, [](int w, int i) { return std::sin(2 * kPi * (1 + w % 2) * i / 2048.0); });
  const double fs = 48000, p = 48 * 128;
  for (bool interp : {true, false}) {
    Oscillator o;
    o.init(fs);
    play(o, m, p, 0.5, interp);
    const auto x = render(o, 48000);
    const double f = o.phaseInc * fs / 134217728.0;
    const double h1 = amplitudeAt(x, fs, f), h2 = amplitudeAt(x, fs, 2 * f);
    if (interp) {  // waves 31 (h2) and 32 (h1), half each
      EXPECT_NEAR(h1, 0.5, 0.01);
      EXPECT_NEAR(h2, 0.5, 0.01);
    } else {  // wave 32 only
      EXPECT_NEAR(h1, 1.0, 0.01);
      EXPECT_LT(h2, 0.01);
    }
  }
  Oscillator o;  // a quarter of the way from wave 31 to 32
  o.init(fs);
  play(o, m, p, (31.25) / 63.0, true);
  const auto x = render(o, 48000);
  const double f = o.phaseInc * fs / 134217728.0;
  EXPECT_NEAR(amplitudeAt(x, fs, f), 0.25, 0.01);
  EXPECT_NEAR(amplitudeAt(x, fs, 2 * f), 0.75, 0.01);
}

TEST(OscillatorSound, PulseAndPwmReadings) {
  MipMap pulse, pwm, sawT;
  buildTable(pulse, 1, saw, 1);
  buildTable(pwm, 1, saw, 2);
  buildTable(sawT, 1, saw, 0);
  const double fs = 48000;
  auto make = [&](MipMap& m, double shape) {
    auto o = std::make_unique<Oscillator>();
    o->init(fs);
    play(*o, m, 60 * 128, shape);
    return o;
  };
  // Silent shapes.
  for (auto [m, shape] : {std::pair{&pulse, 1.0}, std::pair{&pwm, 0.5}}) {
    auto o = make(*m, shape);
    for (double v : render(*o, 5000)) ASSERT_EQ(v, 0.0);
  }
  // Square at pulse shape 0 and PWM 0 and 1: odd harmonics only, zero mean.
  for (auto [m, shape] : {std::pair{&pulse, 0.0}, std::pair{&pwm, 0.0}, std::pair{&pwm, 1.0}}) {
    auto o = make(*m, shape);
    const auto x = render(*o, 48000);
    const double f = o->phaseInc * fs / 134217728.0;
    const double h1 = amplitudeAt(x, fs, f);
    EXPECT_GT(h1, 0.5);
    EXPECT_LT(amplitudeAt(x, fs, 2 * f) / h1, 0.01);
    EXPECT_NEAR(amplitudeAt(x, fs, 3 * f) / h1, 1.0 / 3, 0.05);
    double mean = 0;
    for (double v : x) mean += v;
    EXPECT_NEAR(mean / x.size(), 0.0, 0.01);
  }
  // Narrow pulse (shape 0.8): even harmonics are back, level drops.
  {
    auto o = make(pulse, 0.8);
    const auto x = render(*o, 48000);
    const double f = o->phaseInc * fs / 134217728.0;
    EXPECT_GT(amplitudeAt(x, fs, 2 * f) / amplitudeAt(x, fs, f), 0.5);
  }
  // Saw table at shape 1: two readings half a cycle apart, a saw one octave up.
  {
    auto o = make(sawT, 1.0);
    const auto x = render(*o, 48000);
    const double f = o->phaseInc * fs / 134217728.0;
    EXPECT_LT(amplitudeAt(x, fs, f), 0.01);
    EXPECT_GT(amplitudeAt(x, fs, 2 * f), 0.3);
  }
}

TEST(OscillatorSound, PhaseModulation) {
  MipMap m;
  buildTable(m, 1, saw);
  auto setup = [&](Oscillator& o) {
    play(o, m, 6144);
    o.phaseInc = 1 << 20;  // exactly 128 samples per cycle
  };
  Oscillator zero, one, half;
  setup(zero);
  setup(one);
  setup(half);
  std::vector<double> z, a, h;
  for (int i = 0; i < 20000; ++i) {
    z.push_back(zero.process(0.0));
    a.push_back(one.process(1.0));
    h.push_back(half.process(0.5));
  }
  // Once the 2 kHz smoothing has settled, a whole cycle of modulation reads the same samples and
  // half a cycle reads the samples 64 steps ahead.
  for (int i = 10000; i < 19000; ++i) {
    ASSERT_EQ(a[i], z[i]) << i;
    ASSERT_EQ(h[i], z[i + 64]) << i;
  }
  // NaN and infinite modulation inputs never break the oscillator.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    Oscillator o;
    setup(o);
    for (int i = 0; i < 50; ++i) ASSERT_FALSE(std::isnan(o.process(bad)));
  }
}

TEST(OscillatorSync, RestartsAtStartPhasePlusAdvanceSinceWrap) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator master, slave;
  play(master, m, 6144);
  play(slave, m, 6144);
  slave.syncMaster = &master;
  slave.startPhase = 0.25;
  slave.update(6144, 0);
  master.phaseInc = 4000;
  master.phase = Oscillator::kPhaseMask + 1 - 3000;  // wraps to 1000 on the next step
  slave.phaseInc = 8000;
  slave.phase = 12345;
  master.process(0.0);
  ASSERT_EQ(master.wrapped, 1);
  ASSERT_EQ(master.phase, 1000u);
  const double y = slave.process(0.0);
  EXPECT_EQ(slave.phase, 33554432u + 2000u + 8000u);
  EXPECT_EQ(y, m.getSample(slave.level, 0, (33554432u + 2000u) >> 16));
  // No wrap, no restart.
  master.process(0.0);
  slave.process(0.0);
  EXPECT_EQ(slave.phase, 33554432u + 2000u + 16000u);
}

TEST(OscillatorSync, SlaveFollowsMasterPeriod) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator master, slave, free;
  play(master, m, 6144);
  play(slave, m, 6144);
  play(free, m, 6144);
  slave.syncMaster = &master;
  master.phaseInc = 1 << 20;  // 128 samples per cycle, wraps exactly at phase 0
  slave.phaseInc = free.phaseInc = 2831155;  // not a multiple of the master's rate
  std::vector<double> s, f;
  for (int i = 0; i < 4096; ++i) {
    master.process(0.0);
    s.push_back(slave.process(0.0));
    f.push_back(free.process(0.0));
  }
  for (int i = 256; i < 3968; ++i) ASSERT_EQ(s[i], s[i + 128]) << i;
  int differ = 0;
  for (int i = 256; i < 3968; ++i) differ += f[i] != f[i + 128];
  EXPECT_GT(differ, 1000);
}

TEST(OscillatorSync, SilentMasterSilencesSlave) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator master, slave;
  play(master, m, -500);
  ASSERT_EQ(master.silent, 1);
  play(slave, m, 6144);
  slave.syncMaster = &master;
  slave.update(6144, 0);
  EXPECT_EQ(slave.silent, 1);
  EXPECT_EQ(slave.process(0), 0.0);
}

TEST(OscillatorSync, MasterWithZeroIncrementRestartsAtStartPhase) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator master, slave;
  play(master, m, 6144);
  play(slave, m, 6144);
  slave.syncMaster = &master;
  slave.startPhase = 0.5;
  slave.update(6144, 0);
  master.startPhase = 1.0;
  master.restart();  // phase at a whole cycle: the next step wraps without advancing
  master.phaseInc = 0;
  master.process(0.0);
  ASSERT_EQ(master.wrapped, 1);
  slave.process(0.0);
  EXPECT_EQ(slave.phase, (67108864u + static_cast<uint32_t>(slave.phaseInc)) & Oscillator::kPhaseMask);
}

TEST(OscillatorSync, InitClearsStaleWrap) {
  MipMap m;
  buildTable(m, 1, saw);
  Oscillator master, slave;
  play(master, m, 6144);
  master.phase = Oscillator::kPhaseMask;
  master.process(0.0);
  ASSERT_EQ(master.wrapped, 1);
  master.init(48000);
  EXPECT_EQ(master.wrapped, 0);
  EXPECT_EQ(master.phase, 0u);
  EXPECT_EQ(master.phaseInc, 0);
  play(slave, m, 6144);
  slave.syncMaster = &master;
  slave.startPhase = 0.5;
  slave.update(6144, 0);
  slave.process(0.0);
  EXPECT_EQ(slave.phase, static_cast<uint32_t>(slave.phaseInc));  // not restarted at 0.5
}

}  // namespace

namespace {
// The phase-modulation rounding is round half away from zero, saturated: every tie, the edges of
// int32, NaN and a spread of ordinary values.
TEST(Oscillator, RoundToIntMatchesRoundHalfAway) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 1.5,
                            -1.5, 2.5, -2.5, 134217727.5, -134217728.5, 2147483646.5,
                            2147483647.4, 2147483647.5, 2147483647.9999998, -2147483647.5,
                            -2147483648.0, -2147483648.4, -2147483648.5, -2147483648.6, 4e18, -4e18,
                            1e300, -1e300, inf, -inf, 4503599627370495.5};
  for (int i = -100000; i < 100000; ++i) xs.push_back(i * 0.25 + 1e6 * (i % 7));
  ParkMiller g;
  for (int i = 0; i < 200000; ++i) xs.push_back(g.next() * 134217728.0 * (i % 3 ? 1 : 20));
  for (double x : xs) ASSERT_EQ(Oscillator::roundToInt(x), num::toInt(std::round(x))) << x;
  EXPECT_EQ(Oscillator::roundToInt(std::nan("")), 0);
}
}  // namespace

namespace {
// Instances at different rates set up and play on two threads at once (as two plug-in instances in
// one host): each keeps the increments of its own rate throughout.
TEST(OscillatorThreads, InstancesAtTwoRatesOnTwoThreads) {
  MipMap m;
  buildTable(m, 1, saw);
  auto worker = [&m](double fs, bool* ok) {
    const int32_t want = static_cast<int32_t>(440.0 * 134217728.0 / fs);
    for (int round = 0; round < 200 && *ok; ++round) {
      Oscillator o;
      o.init(fs);
      o.init(fs == 44100 ? 96000 : 44100);  // switch away and back
      o.init(fs);
      play(o, m, 69 * 128);
      double sum = 0;
      for (int i = 0; i < 256; ++i) sum += o.process(0.0);
      *ok = o.phaseInc == want && std::isfinite(sum) && o.getSampleRate() == fs;
    }
  };
  bool okA = true, okB = true;
  std::thread a(worker, 44100.0, &okA), b(worker, 96000.0, &okB);
  a.join();
  b.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
}
}  // namespace
