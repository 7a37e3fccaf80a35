// The voice: notes, modulation sources and parameters, the per-tick update and the per-sample
// signal chain, rendered through the block-processing driver and measured.
#include "voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "labels.h"
#include "render_driver.h"
#include "support/measure.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFs = 48000.0;

using testsupport::saw;
using testsupport::sine;

// Amplitude of the component at freq Hz (Hann window).
double amplitudeAt(const std::vector<double>& x, size_t from, size_t n, double freq) {
  return testsupport::hannAmplitude(x.data() + from, n, freq, kFs);
}

// Frequency of the strongest component between lo and hi Hz, refined to 0.05 Hz.
double peakFrequency(const std::vector<double>& x, size_t from, size_t n, double lo, double hi) {
  double best = lo, bestA = -1;
  for (double f = lo; f <= hi; f += 1.0) {
    const double a = amplitudeAt(x, from, n, f);
    if (a > bestA) bestA = a, best = f;
  }
  for (double f = best - 1.0; f <= best + 1.0; f += 0.05) {
    const double a = amplitudeAt(x, from, n, f);
    if (a > bestA) bestA = a, best = f;
  }
  return best;
}

// A plain patch: oscillator 1 on at full level, centred, others off; open 24 dB low-pass without
// resonance; amplifier envelope instant with sustain 1; every envelope at depth 1 from "ON".
void plainPatch(RenderDriver& d) {
  d.setParam(10, 1, 1);    // osc 1 on
  d.setParam(29, 0, 0);    // osc 2 off
  d.setParam(49, 0, 0);    // osc 3 off
  for (int k = 0; k < 4; ++k) {
    d.setParam(69 + k, k == 0 ? 2.0 : 0.0, k == 0 ? 1.0 : 0.0);
    d.setParam(73 + k, 0.0, 0.5);  // centre: gains (1, 1)
  }
  d.setParam(77, 0, 0);                // 24 dB low-pass
  d.setParam(78, 17280.0, 17280.0 / 17281.0);
  d.setParam(79, 0, 0);
  d.setParam(84, 0, 0);                // no velocity sensitivity
  for (int g : {93, 100, 107, 114}) {
    d.setParam(g + 1, 1.0, 1.0);       // amount 1
    d.setParam(g + 2, 1.0, 1.0 / 20);  // source ON
    d.setParam(g + 3, 0.0, 0.0);       // attack
    d.setParam(g + 4, 0.0, 0.0);       // decay
    d.setParam(g + 5, 1.0, 1.0);       // sustain
    d.setParam(g + 6, 0.0, 0.0);       // release
  }
}

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { Velkaris::resetNoise(); }
};

TEST_F(VoiceTest, SawAtNote69SoundsAt440Hz) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.noteOn(0, 0, 69, 127);
  auto x = d.run(24000);
  EXPECT_NEAR(peakFrequency(x, 4800, 16384, 300, 600), 440.0, 0.2);
  // A saw: the second harmonic at about half the fundamental.
  const double a1 = amplitudeAt(x, 4800, 16384, 440), a2 = amplitudeAt(x, 4800, 16384, 880);
  EXPECT_GT(a1, 0.3);
  EXPECT_NEAR(a2 / a1, 0.5, 0.05);
}

TEST_F(VoiceTest, FilterEnvelopeClosesTheSpectrumOverTime) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.setParam(78, 6144.0, 6144.0 / 17281);  // cutoff at note 48 (131 Hz)
  d.setParam(81, 15361.0, 1.0);            // full filter envelope intensity
  d.setParam(97, 0.45, 0.45);              // filter envelope decays ...
  d.setParam(98, 0.0, 0.0);                // ... to 0
  d.noteOn(0, 0, 57, 127);                 // 220 Hz
  auto x = d.run(96000);
  auto harmonics = [&](size_t from) {
    double hi = 0;
    for (int h = 8; h <= 16; ++h) hi += amplitudeAt(x, from, 4096, 220.0 * h);
    return hi;
  };
  const double early = harmonics(2400), middle = harmonics(24000), late = harmonics(90000);
  EXPECT_GT(early, 0.05);
  EXPECT_LT(middle, early * 0.5);
  EXPECT_LT(late, early * 0.01);
  // The fundamental passes all along (the cutoff ends below it but only by an octave).
  EXPECT_GT(amplitudeAt(x, 90000, 4096, 220.0), 0.01);
}

// X-Mode with xIndex 1: only oscillator 2 is heard, while oscillator 1 still runs and feeds
// oscillator 2's linear FM through the previous sample.
TEST_F(VoiceTest, XModePlaysOnlyTheSelectedOscillator) {
  auto render = [](bool osc1On, double fmDepth) {
    RenderDriver d(kFs);
    buildTable(d.mipMaps[0], 1, sine);
    buildTable(d.mipMaps[1], 1, sine);
    plainPatch(d);
    d.setParam(6, 1, 1);                     // X-Mode
    d.setParam(10, osc1On, osc1On);
    d.setParam(29, 1, 1);                    // osc 2 on
    d.setParam(70, 2.0, 1.0);                // osc 2 level
    d.setParam(43, 7.0, 0.8);                // osc 2 a fifth up
    d.setParam(38, fmDepth, fmDepth);        // linear FM 2 from osc 1
    d.noteOn(0, 0, 69, 127, 1);
    return d.run(24000);
  };
  auto x = render(true, 0.0);
  const double fifth = 440.0 * std::pow(2.0, 7.0 / 12.0);
  EXPECT_GT(amplitudeAt(x, 4800, 16384, fifth), 0.5);
  EXPECT_LT(amplitudeAt(x, 4800, 16384, 440.0), 1e-4);
  // Without FM, whether oscillator 1 runs makes no difference to the output at all.
  EXPECT_EQ(x, render(false, 0.0));
  // With FM, oscillator 1 is not heard but is felt.
  auto withFm = render(true, 0.3), withFmOff = render(false, 0.3);
  EXPECT_LT(amplitudeAt(withFm, 4800, 16384, 440.0), 1e-3);
  double diff = 0;
  for (size_t i = 0; i < withFm.size(); ++i) diff = std::max(diff, std::fabs(withFm[i] - withFmOff[i]));
  EXPECT_GT(diff, 0.05);
}

// Oscillator 1 amplitude-modulated by oscillator 2 is the product of the two, sample by sample,
// at full and half depth; a constant modulation source scales the output by its depth.
TEST_F(VoiceTest, AmplitudeModulationGivesTheProduct) {
  RenderDriver d(kFs, 3);
  buildTable(d.mipMaps[0], 1, saw, 0);
  buildTable(d.mipMaps[1], 1, sine);
  plainPatch(d);
  Voice& a = d.voice(0);  // osc 1 alone
  Voice& b = d.voice(1);  // osc 1 ring-modulated by osc 2
  Voice& c = d.voice(2);  // osc 1 modulated by osc 2 at half depth
  for (Voice* v : {&b, &c}) {
    v->setParam(29, 1, 1);
    v->setParam(70, 0.0, 0.0);  // osc 2 itself not in the mix
    v->setParam(43, 7.0, 0.8);  // a fifth up
  }
  b.setParam(18, 1.0, 1.0);  // AM by Osc 2
  c.setParam(18, 0.5, 0.5);
  for (int k = 0; k < 3; ++k) d.noteOn(0, k, 60, 127);
  double l, r, fMin = 1, fMax = -1;
  for (int i = 0; i < 4800; ++i) {
    d.render(&l, &r, 1);
    const double f = b.prevOut[1];
    fMin = std::min(fMin, f), fMax = std::max(fMax, f);
    ASSERT_EQ(b.prevOut[0], a.prevOut[0] * ((f - 1.0) * 1.0 + 1.0)) << i;
    ASSERT_EQ(c.prevOut[0], a.prevOut[0] * ((f - 1.0) * 0.5 + 1.0)) << i;
  }
  EXPECT_LT(fMin, -0.9);
  EXPECT_GT(fMax, 0.9);

  // Amplitude Mod 1 with amount -0.5 from "ON": depth 1 - 0.5, the output halved once the
  // filter's start-up states have died away (without resonance the filter is linear).
  RenderDriver p(kFs), q(kFs);
  for (RenderDriver* x : {&p, &q}) {
    buildTable(x->mipMaps[0], 1, saw, 0);
    plainPatch(*x);
    x->noteOn(0, 0, 60, 127);
  }
  q.setParam(27, -0.5, 0.25);
  q.setParam(28, 1.0, 0.05);
  auto xp = p.run(4800), xq = q.run(4800);
  for (size_t i = 480; i < xp.size(); ++i) ASSERT_NEAR(xq[i], 0.5 * xp[i], 1e-9) << i;
}

// Linear FM hears oscillator 1's output of the previous sample: a lone oscillator fed that value
// reproduces oscillator 2 exactly, fed the current one it does not.
TEST_F(VoiceTest, LinearFMReadsThePreviousSample) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, sine);
  buildTable(d.mipMaps[1], 1, sine);
  plainPatch(d);
  d.setParam(29, 1, 1);
  d.setParam(38, 0.7, 0.7);  // depth 0.7, source osc 1
  d.setParam(23, 5.0, 0.7);  // osc 1 a fourth up
  d.noteOn(0, 0, 64, 127);
  Voice& v = d.voice(0);

  Oscillator prev, cur;
  for (Oscillator* o : {&prev, &cur}) {
    o->init(kFs);
    o->setMipMap(&d.mipMaps[1]);
  }
  double l, r, e = 0.0;
  int mismatches = 0;
  for (int i = 0; i < 2000; ++i) {
    d.render(&l, &r, 1);
    if (i == 0) {
      prev.update(v.currentPitch, 0.0);
      cur.update(v.currentPitch, 0.0);
    }
    const double expect = prev.process(0.7 * e);
    ASSERT_EQ(v.prevOut[1], expect) << i;
    if (cur.process(0.7 * v.prevOut[0]) != v.prevOut[1]) ++mismatches;
    e = v.prevOut[0];
  }
  EXPECT_GT(mismatches, 1000);
}

// A released voice stays active until the first tick after its amplifier envelope ends; from
// then on it adds exactly 0.0 and draws no noise.
TEST_F(VoiceTest, ReleasedVoiceGoesInactiveAtTheNextTick) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.setParam(72, 2.0, 1.0);      // noise at full level
  d.setParam(106, 0.3, 0.3);     // amplifier release
  d.noteOn(0, 0, 60, 127);
  d.noteOff(4800, 0);
  Voice& v = d.voice(0);
  const int tick = d.tickLength();
  int64_t endedAt = -1;
  double l, r;
  for (int64_t i = 0; i < 96000; ++i) {
    d.render(&l, &r, 1);
    if (endedAt < 0 && i > 4800 && !v.ampEG.isOn()) endedAt = i;
    if (endedAt < 0) {
      ASSERT_TRUE(v.active);
      continue;
    }
    const int64_t nextTick = (endedAt / tick + 1) * tick;
    if (i < nextTick) {
      EXPECT_TRUE(v.active) << i;
    } else {
      EXPECT_FALSE(v.active) << i;
      const uint32_t seed = Velkaris::noiseSource.current();
      d.render(&l, &r, 1);
      EXPECT_EQ(l, 0.0);
      EXPECT_EQ(r, 0.0);
      EXPECT_EQ(Velkaris::noiseSource.current(), seed);  // no draw
      auto rest = d.run(4800);
      for (double x : rest) ASSERT_EQ(x, 0.0);
      return;
    }
  }
  FAIL() << "the amplifier envelope never ended";
}

// Glide from 6144 to 6400: portamento 0.2 is 199 steps of 1.28, then exactly 6400 at tick 200;
// 0.2015 steps by 256 / 201.5 and lands at tick 201.
TEST_F(VoiceTest, PortamentoGlidesAndLandsExactly) {
  struct Case {
    double portaTime;
    int landTick;
  };
  for (const Case c : {Case{0.2, 200}, Case{0.2015, 201}}) {
    RenderDriver d(kFs);
    plainPatch(d);
    Voice& v = d.voice(0);
    v.setParam(8, c.portaTime, c.portaTime);
    ASSERT_EQ(v.currentPitch, 6144.0);
    v.setNoteOn(50, 100, 1, 0);  // pitch 6400
    ASSERT_EQ(v.targetPitch, 6400);
    EXPECT_EQ(v.currentPitch, 6144.0);  // the note-on update does not step
    const double step = 256.0 / (c.portaTime * 1000.0);
    for (int t = 1; t < c.landTick; ++t) {
      v.update(false);
      ASSERT_NEAR(v.currentPitch, 6144.0 + t * step, 1e-9) << t;
      ASSERT_LT(v.currentPitch, 6400.0);
    }
    v.update(false);
    EXPECT_EQ(v.currentPitch, 6400.0);
    v.update(false);
    EXPECT_EQ(v.currentPitch, 6400.0);
  }
}

TEST_F(VoiceTest, LegatoGlidesOnlyWhileAKeyIsHeld) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  Voice& v = d.voice(0);
  v.setParam(8, 0.1, 0.1);
  v.setParam(9, 1.0, 1.0);   // legato
  v.setParam(17, 1.0, 1.0);  // osc 1 restarts at note-on
  v.setNoteOn(60, 100, 1, 0);
  EXPECT_EQ(v.currentPitch, 7680.0);  // no key was held: jumps
  EXPECT_EQ(v.portaSteps, 0);
  double l = 0, r = 0;
  for (int i = 0; i < 100; ++i) v.process(&l, &r);
  const uint32_t phase = v.osc[0].phase;
  ASSERT_NE(phase, 0u);

  v.setNoteOn(64, 100, 2, 0);  // key still held: glides, and the oscillator is not restarted
  EXPECT_EQ(v.currentPitch, 7680.0);
  EXPECT_EQ(v.portaSteps, 100);
  EXPECT_EQ(v.osc[0].phase, phase);

  v.setNoteOff(false);
  v.setNoteOn(67, 100, 3, 0);  // released first: jumps and restarts
  EXPECT_EQ(v.currentPitch, 8576.0);
  EXPECT_EQ(v.portaSteps, 0);
  EXPECT_EQ(v.osc[0].phase, 0u);

  // Without legato every note glides, held key or not (and restarts unless a key is held).
  v.setParam(9, 0.0, 0.0);
  v.setNoteOff(false);
  v.setNoteOn(60, 100, 4, 0);
  EXPECT_EQ(v.currentPitch, 8576.0);
  EXPECT_EQ(v.portaSteps, 100);
}

TEST_F(VoiceTest, NoteValues) {
  RenderDriver d(kFs);
  Voice& v = d.voice(0);
  v.setNoteOn(127, 100, 1, -3);
  EXPECT_EQ(v.notePlusValue, 1.0);
  EXPECT_EQ(v.noteValue, 1.0);
  EXPECT_EQ(v.xIndex, 0);
  v.setNoteOn(0, 100, 2, 2);
  EXPECT_EQ(v.notePlusValue, 0.0);
  EXPECT_EQ(v.noteValue, -1.0);
  EXPECT_EQ(v.xIndex, 2);
  EXPECT_EQ(v.stamp, 2);
  EXPECT_EQ(*v.getModSource(Properties::kModNote), -1.0);
}

TEST_F(VoiceTest, SustainHoldsTheEnvelopesUntilThePedalIsReleased) {
  RenderDriver d(kFs);
  plainPatch(d);
  Voice& v = d.voice(0);
  v.setSustain(true);
  v.setNoteOn(60, 100, 1, 0);
  double l = 0, r = 0;
  for (int i = 0; i < 100; ++i) v.process(&l, &r);  // levels above 0, so a stop releases
  v.setNoteOff(false);
  EXPECT_FALSE(v.gate);
  for (EG* e : v.egs) EXPECT_NE(e->stage, 3 + (e == &v.eg1 || e == &v.eg2)) << "released";
  EXPECT_EQ(v.ampEG.stage, ExpEG::kAttack);
  v.setSustain(false);
  EXPECT_EQ(v.filterEG.stage, ExpEG::kRelease);
  EXPECT_EQ(v.ampEG.stage, ExpEG::kRelease);
  EXPECT_EQ(v.eg1.stage, LinearEG::kRelease);
  EXPECT_EQ(v.eg2.stage, LinearEG::kRelease);

  // A forced note-off ignores the pedal; sound off silences at once.
  v.setSustain(true);
  v.setNoteOn(60, 100, 2, 0);
  for (int i = 0; i < 100; ++i) v.process(&l, &r);
  v.setNoteOff(true);
  EXPECT_EQ(v.ampEG.stage, ExpEG::kRelease);
  v.setSoundOff();
  EXPECT_FALSE(v.active);
  EXPECT_FALSE(v.ampEG.isOn());
  EXPECT_EQ(v.ampEG.level, 0.0);
}

TEST_F(VoiceTest, SetPanSpreadsAndClamps) {
  Voice v;
  struct Case {
    double p, l, r;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case c : {Case{-1, 1, 0}, Case{0.5, std::sqrt(0.5), 1}, Case{0, 1, 1},
                       Case{-0.75, 1, 0.5}, Case{3, 0, 1}, Case{-7, 1, 0}, Case{nan, 1, 1}}) {
    v.setPan(c.p);
    EXPECT_DOUBLE_EQ(v.spreadGain[0], c.l) << c.p;
    EXPECT_DOUBLE_EQ(v.spreadGain[1], c.r) << c.p;
  }
}

TEST_F(VoiceTest, SetParamCases) {
  Voice v;
  double wheel = 0.25, bend = -0.5, pressure = 0.75, mg[3] = {};
  v.setInputs(&wheel, &bend, &pressure, &mg[0], &mg[1], &mg[2]);
  // Pans.
  v.setParam(73, 0, 0.25);
  EXPECT_EQ(v.panGain[0][0], 1.0);
  EXPECT_EQ(v.panGain[0][1], 0.5);
  v.setParam(76, 0, 0.75);
  EXPECT_EQ(v.panGain[3][0], 0.5);
  EXPECT_EQ(v.panGain[3][1], 1.0);
  v.setParam(74, 0, 0.5);
  EXPECT_EQ(v.panGain[1][0], 1.0);
  EXPECT_EQ(v.panGain[1][1], 1.0);
  // Levels come from the normalized value (the real range 0 .. 2 maps to 0 .. 1).
  v.setParam(69, 0.6, 0.3);
  EXPECT_EQ(v.mixLevel[0], 0.3);
  v.setParam(72, 2.0, 1.0);
  EXPECT_EQ(v.mixLevel[3], 1.0);
  // Stepped values take their nearest step (a host hands them back through float).
  struct Sync {
    int index;
    double value;
    int slave;
    const Oscillator* master;
  };
  for (const Sync c : {Sync{37, 1.0, 1, &v.osc[0]}, Sync{37, 2.0, 1, &v.osc[2]},
                       Sync{37, 0.0, 1, nullptr}, Sync{37, 1.5, 1, &v.osc[2]},
                       Sync{37, 0.9999998, 1, &v.osc[0]}, Sync{37, 0.4, 1, nullptr},
                       Sync{57, 1.0, 2, &v.osc[0]}, Sync{57, 2.0, 2, &v.osc[1]},
                       Sync{57, 1.9999998, 2, &v.osc[1]}, Sync{57, 0.0, 2, nullptr}}) {
    v.setParam(c.index, c.value, c.value / 2);
    EXPECT_EQ(v.osc[c.slave].syncMaster, c.master) << c.index << " " << c.value;
  }
  // Sources: 0, 21 and negative values resolve to none, fractions take the nearest source.
  struct Src {
    double value;
    const double* expect;
  };
  for (const Src c : {Src{0, nullptr}, Src{21, nullptr}, Src{-1, nullptr}, Src{-0.5, nullptr},
                      Src{1, &Voice::kOne}, Src{1.4, &Voice::kOne}, Src{0.9999998, &Voice::kOne},
                      Src{1.9, &v.modWheelValue}, Src{2, &v.modWheelValue}, Src{20.6, nullptr},
                      Src{3, &bend}, Src{8, &wheel}, Src{13, &pressure},
                      Src{12, &v.polyPressure}, Src{17, &v.egValue[0]}, Src{20, &v.egValue[3]},
                      Src{std::numeric_limits<double>::quiet_NaN(), nullptr}, Src{1e300, nullptr}}) {
    v.setParam(83, c.value, 0);
    EXPECT_EQ(v.cutoffModSource, c.expect) << c.value;
  }
  v.setParam(15, 5, 0);
  EXPECT_EQ(v.shapeModSource[0], &v.mgValue[0]);
  v.setParam(137, 16, 0);
  EXPECT_EQ(v.mgSource[2], &v.mgPlusValue[2]);
  v.setParam(116, 11, 0);  // linear EG 2 source: velocity
  EXPECT_EQ(v.egSource[3], &v.velocity);
  v.setParam(115, -0.5, 0.25);
  EXPECT_EQ(v.egAmount[3], -0.5);
  // Switches take the normalized value's half.
  v.setParam(6, 1, 0.5);
  EXPECT_TRUE(v.xMode);
  v.setParam(39, 0, 0.49);
  EXPECT_FALSE(v.linFMSource[0]);
  v.setParam(38, 0.4, 0.4);
  EXPECT_EQ(v.linFMDepth[0], 0.4);
  v.setParam(7, 2, 2.0 / 24);
  EXPECT_EQ(v.bendRange, 256.0);
  v.setParam(8, 0, 0);
  EXPECT_FALSE(v.portaOn);
  v.setParam(52, 1, 1);
  EXPECT_FALSE(v.osc[2].interpolate);
  v.setParam(52, 0, 0);
  EXPECT_TRUE(v.osc[2].interpolate);
  v.setParam(52, 0.9999998, 0.9999998);
  EXPECT_FALSE(v.osc[2].interpolate);
  v.setParam(77, 1.9999998, 0.9999999);
  EXPECT_EQ(v.voiceFilter.getType(), Properties::kHighpass24);
  // Octave and pitch: what a host's float makes of 8' (1) and of -1, 2 and -12 semitones.
  const struct {
    int index;
    double value;
    int octave, pitch;  // the oscillator's octave (0 at 8') and pitch after it
  } tunings[] = {{22, 0.9999998, 0, 0},   {22, 3.0000002, 2, 0},  {23, -0.9999998, 2, -1},
                 {23, 1.9999995, 2, 2},   {23, -11.9999995, 2, -12}, {23, 0.4999, 2, 0},
                 {23, -0.5, 2, -1},       {23, 2.5, 2, 3}};
  for (const auto& t : tunings) {
    v.setParam(t.index, t.value, 0);
    EXPECT_EQ(v.osc[0].freqOffset, t.octave * 1536 + t.pitch * 128 + v.osc[0].tune)
        << t.index << " at " << t.value;
  }
  v.setParam(77, 7, 1);  // out of range: the nearest type
  EXPECT_EQ(v.voiceFilter.getType(), Properties::kHighpass24);
  // Unnamed indices change nothing.
  Voice w;
  for (int i : {0, 5, 87, 92, 121, 124, 127, 130, 133, 135, 138, 152, -1, 153})
    w.setParam(i, 0.7, 0.7);
  Voice ref;
  EXPECT_EQ(std::memcmp(w.mixLevel, ref.mixLevel, sizeof w.mixLevel), 0);
  EXPECT_EQ(std::memcmp(w.panGain, ref.panGain, sizeof w.panGain), 0);
  EXPECT_EQ(w.bendRange, ref.bendRange);
}

// Velocity sensitivity 1: velocity 64 on an idle voice gives amp 64/127 at once; retriggering the
// sounding voice moves the velocity halfway per tick.
TEST_F(VoiceTest, VelocitySensitivity) {
  RenderDriver d(kFs);
  plainPatch(d);
  Voice& v = d.voice(0);
  v.setParam(84, 1.0, 1.0);
  v.setNoteOn(60, 64, 1, 0);
  EXPECT_DOUBLE_EQ(v.amp, 64.0 / 127.0);
  const double v0 = 64.0 / 127.0;
  v.setNoteOn(60, 127, 2, 0);  // the note-on's own update takes the first half step
  EXPECT_DOUBLE_EQ(v.velocity, v0 + (1 - v0) / 2);
  v.update(false);
  EXPECT_DOUBLE_EQ(v.velocity, 1 - (1 - v0) / 4);
  EXPECT_DOUBLE_EQ(v.amp, v.velocity);
  // Half sensitivity.
  v.setParam(84, 0.5, 0.5);
  v.update(false);
  EXPECT_DOUBLE_EQ(v.amp, (v.velocity - 1) * 0.5 + 1);
}

// One noise draw per active voice per sample, also at noise level 0; idle voices draw nothing.
TEST_F(VoiceTest, OneNoiseDrawPerActiveVoicePerSample) {
  EXPECT_EQ(Velkaris::getNoise(), 16807 * 4.6566129e-10);
  Velkaris::resetNoise();
  RenderDriver d(kFs, 4);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.noteOn(0, 0, 60, 100);
  d.noteOn(0, 1, 64, 100);
  d.noteOn(0, 2, 67, 100);
  d.run(1000, 256);
  ParkMiller ref;
  for (int i = 0; i < 3000; ++i) ref.nextSeed();
  EXPECT_EQ(Velkaris::noiseSource.current(), ref.current());
}

TEST_F(VoiceTest, ModulationGeneratorAmounts) {
  RenderDriver d(kFs);
  Velkaris& s = d.synth();
  Voice& v = d.voice(0);
  s.mgs[0].value = 0.8;
  s.mgs[2].value = -0.4;
  v.setParam(125, -1.0, 0.0);
  v.setParam(126, 1, 0.05);  // ON, inverted: 0
  v.setParam(131, -1.0, 0.0);
  v.setParam(132, 8, 0.4);   // MW+ at wheel 0, inverted: the full generator
  s.mgs[1].value = 0.6;
  v.setParam(137, 0, 0);     // vibrato OFF
  v.setNoteOn(60, 100, 1, 0);
  EXPECT_EQ(v.mgValue[0], 0.0);
  EXPECT_EQ(v.mgPlusValue[0], 0.5);
  EXPECT_EQ(v.mgValue[1], 0.6);
  EXPECT_EQ(v.mgPlusValue[1], 0.8);
  EXPECT_EQ(v.mgValue[2], 0.0);
  EXPECT_EQ(v.mgPlusValue[2], 0.0);  // not 0.5
  // Vibrato reaches every oscillator's pitch: 6145 units per unit.
  v.setParam(136, 0.5, 0.5);
  v.setParam(137, 1, 0.05);
  v.update(false);
  EXPECT_EQ(v.mgValue[2], -0.2);
  EXPECT_EQ(v.osc[0].pitchIndex, 7680 + num::toInt(-0.2 * 6145.0 + 0.0) + v.osc[0].freqOffset);
}

// Amp EG Mod -1 from ON: a held note at sustain 1 is silent; after the release it sounds at full
// gain until the next tick ends the voice.
TEST_F(VoiceTest, InvertedAmplifierEnvelope) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.setParam(101, -1.0, 0.0);
  d.noteOn(0, 0, 60, 127);
  auto x = d.run(9600);
  double peak = 0;
  for (size_t i = 4800; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
  EXPECT_LT(peak, 1e-12);
  // An amount of 0 silences the voice as well.
  RenderDriver z(kFs);
  buildTable(z.mipMaps[0], 1, saw, 0);
  plainPatch(z);
  z.setParam(101, 0.0, 0.5);
  z.noteOn(0, 0, 60, 127);
  for (double s : z.run(4800)) ASSERT_EQ(s, 0.0);
}

// Pitch bend with its range, and the voice's tune offset, move the pitch.
TEST_F(VoiceTest, PitchBendAndTuneOffsetMovePitch) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.setParam(7, 2, 2.0 / 24);  // bend range 2 semitones
  d.controller(0, RenderDriver::Controller::kPitchBend, 1.0);
  d.voice(0).tuneOffset = -128.0;
  d.noteOn(0, 0, 69, 127);
  auto x = d.run(24000);
  EXPECT_NEAR(peakFrequency(x, 4800, 16384, 300, 600), 440.0 * std::pow(2.0, 1.0 / 12), 0.3);
  EXPECT_EQ(d.voice(0).bendPlusValue, 1.0);
}

// Every modulation input of the voice, heard in the output: each patch is rendered with its
// amount and with the amount at 0. The source is the modulation wheel at 0.5 ("MW+", 0 .. 1)
// throughout, so each amount is heard scaled by its source.
TEST_F(VoiceTest, ModulationsAreHeardInTheOutput) {
  const double c4 = Synth::convert2Hz(60 * 128), a3 = Synth::convert2Hz(57 * 128);
  const double g4 = Synth::convert2Hz(67 * 128), d4 = Synth::convert2Hz(62 * 128);
  const double dsharp4 = Synth::convert2Hz(63 * 128);
  const double wheel = Properties::kModWheelPlus;
  auto dB = [](double a) { return 20.0 * std::log10(std::max(a, 1e-12)); };
  auto levelAt = [dB](double hz) {
    return [dB, hz](const std::vector<double>& x) { return dB(amplitudeAt(x, 4800, 16384, hz)); };
  };
  auto pitchNear = [](double hz) {
    return [hz](const std::vector<double>& x) { return peakFrequency(x, 4800, 16384, hz * 0.6, hz * 1.6); };
  };
  // Oscillator n (0 .. 2) on at full level, the others off.
  auto only = [](RenderDriver& d, int n) {
    for (int k = 0; k < 3; ++k) {
      d.setParam(k == 0 ? 10 : (k == 1 ? 29 : 49), k == n, k == n);
      d.setParam(69 + k, k == n ? 2.0 : 0.0, k == n ? 1.0 : 0.0);
    }
  };
  // Oscillator 1 amplitude-modulated by oscillator 2 (a fifth up, not in the mix) at depth B:
  // 1 - B of the carrier is left, B / 2 in each sideband.
  auto ringOf2 = [](RenderDriver& d) {
    buildTable(d.mipMaps[1], 1, sine);
    d.setParam(29, 1, 1);
    d.setParam(43, 7.0, 19.0 / 24);
    d.setParam(18, 1.0, 1.0);
    d.setParam(21, Properties::kModWheelPlus, 0.4);
  };
  struct Case {
    const char* what;
    int note;
    std::function<void(RenderDriver&, double amountScale)> patch;
    std::function<double(const std::vector<double>&)> measure;
    double modulated, unmodulated, tolerance;
  };
  const double j0 = dB(std::cyl_bessel_j(0.0, std::numbers::pi / 2));
  const std::vector<Case> cases = {
      // Key tracking 128 per note around note 48 moves the cutoff from note 48 to note 60, where
      // the four poles take 3 dB each; an octave under C4 they take 7 dB each.
      {"key tracking", 60, [](RenderDriver& d, double a) {
         d.setParam(78, 6144.0, 6144.0 / 17281);
         d.setParam(80, 128.0 * a, 0.5 + 0.5 * a);
       }, levelAt(c4), -12.04, -27.96, 0.3},
      // Cutoff modulation 3072 x 0.5: up an octave.
      {"filter cutoff modulation", 60, [wheel](RenderDriver& d, double a) {
         d.setParam(78, 6144.0, 6144.0 / 17281);
         d.setParam(82, 3072.0 * a, 0.5);
         d.setParam(83, wheel, 0.4);
       }, levelAt(c4), -12.04, -27.96, 0.3},
      // Amplifier modulation 0.5 x (0.5 - 1) + 1 = 0.75.
      {"amplifier modulation", 60, [wheel](RenderDriver& d, double a) {
         d.setParam(85, 0.5 * a, 0.5);
         d.setParam(86, wheel, 0.4);
       }, levelAt(c4), dB(0.75), 0.0, 0.05},
      // Shape modulation 0.5 x 0.5: a quarter of the way from a sine to its octave.
      {"wave shape modulation", 60, [wheel](RenderDriver& d, double a) {
         buildTable(d.mipMaps[0], 2, [](int w, int i) { return std::sin((w + 1) * 2 * kPi * i / 2048.0); });
         d.setParam(13, 0.0, 0.0);  // Interpolate
         d.setParam(14, 0.5 * a, 0.5);
         d.setParam(15, wheel, 0.4);
       }, levelAt(2 * c4), dB(0.25), -120.0, 0.05},
      // AM depth 1 from the wheel: 1 + (0.5 - 1) = 0.5 (amount 0 leaves the full depth 1).
      {"AM depth, positive amount", 60, [&](RenderDriver& d, double a) {
         ringOf2(d);
         d.setParam(20, 1.0 * a, 0.5);
       }, levelAt(c4 + g4), dB(0.25), dB(0.5), 0.05},
      // AM depth -0.5 from the wheel: the inverted branch, 1 - 0.5 x 0.5 = 0.75.
      {"AM depth, negative amount", 60, [&](RenderDriver& d, double a) {
         ringOf2(d);
         d.setParam(20, -0.5 * a, 0.5);
       }, levelAt(c4 + g4), dB(0.375), dB(0.5), 0.05},
      // Linear FM of oscillator 2 by oscillator 1 (a fourth below, not in the mix; no sideband
      // folds back near the carrier), amount 0.5 x 0.5: a quarter cycle of phase deviation,
      // so the carrier keeps J0(pi / 2).
      {"linear FM amount", 57, [wheel, only](RenderDriver& d, double a) {
         buildTable(d.mipMaps[1], 1, sine);
         only(d, 1);
         d.setParam(10, 1, 1);      // oscillator 1 runs, unheard
         d.setParam(43, 5.0, 17.0 / 24);
         d.setParam(40, 0.5 * a, 0.75);
         d.setParam(41, wheel, 0.4);
       }, levelAt(d4), j0, 0.0, 0.05},
      // Pitch modulation 1536 x 0.5 of oscillator 1: half an octave up.
      {"pitch modulation, oscillator 1", 57, [wheel](RenderDriver& d, double a) {
         d.setParam(25, 1536.0 * a, 0.5);
         d.setParam(26, wheel, 0.4);
       }, pitchNear(a3), dsharp4, a3, 0.3},
      // The same on oscillator 3, alone.
      {"pitch modulation, oscillator 3", 57, [wheel, only](RenderDriver& d, double a) {
         buildTable(d.mipMaps[2], 1, sine);
         only(d, 2);
         d.setParam(65, 1536.0 * a, 0.5);
         d.setParam(66, wheel, 0.4);
       }, pitchNear(a3), dsharp4, a3, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double got[2];
    for (int on = 0; on < 2; ++on) {
      RenderDriver d(kFs);
      buildTable(d.mipMaps[0], 1, sine);
      plainPatch(d);
      c.patch(d, on);
      d.controller(0, RenderDriver::Controller::kModWheel, 0.5);
      d.noteOn(0, 0, c.note, 127);
      got[on] = c.measure(d.run(24000));
    }
    if (c.unmodulated <= -120.0)
      EXPECT_LT(got[0], -80.0);
    else
      EXPECT_NEAR(got[0], c.unmodulated, c.tolerance);
    EXPECT_NEAR(got[1], c.modulated, c.tolerance);
  }
}

// The voice marks the oscillator's wave choice for a new choice when the Wave Mode changes, so
// that Raw reads the nearest wave (round) and not the lower one that Interpolate starts from.
TEST_F(VoiceTest, WaveModeChangeChoosesTheWaveAgainSoRawReadsTheNearestWave) {
  RenderDriver d(kFs);
  // Wave w holds harmonic w + 1 alone.
  buildTable(d.mipMaps[0], 64, [](int w, int i) { return std::sin((w + 1) * 2 * kPi * i / 2048.0); });
  plainPatch(d);
  d.setParam(12, 0.5, 0.5);  // 31.5 waves in
  d.setParam(13, 0.0, 0.0);  // Interpolate: waves 31 and 32, half each
  const double f = Synth::convert2Hz(36 * 128);
  d.noteOn(0, 0, 36, 127);
  auto x = d.run(24000);
  const double interpolated = amplitudeAt(x, 4800, 16384, 33 * f);
  EXPECT_NEAR(amplitudeAt(x, 4800, 16384, 32 * f) / interpolated, 1.0, 0.02);
  d.setParam(13, 1.0, 1.0);  // Raw alone, the shape unchanged: wave 32, harmonic 33
  x = d.run(24000);
  EXPECT_LT(amplitudeAt(x, 4800, 16384, 32 * f), 1e-3 * interpolated);
  EXPECT_NEAR(amplitudeAt(x, 4800, 16384, 33 * f) / interpolated, 2.0, 0.04);
}

// A new table of the same wave count through the wave-table parameter is chosen from again: Saw
// and Pulse both hold one wave, and Pulse must read its two saws (1 - shape) x 1024 samples apart,
// not the Saw's shape x 1024. At shape 0.3 the pulse is 35 % wide (third harmonic nearly gone);
// the Saw's offset would make it 15 % wide.
TEST_F(VoiceTest, NewTableOfTheSameWaveCountChoosesAgainSoPulseGetsItsOwnOffset) {
  RenderDriver d(kFs);
  buildTable(d.mipMaps[0], 1, saw, 0);
  plainPatch(d);
  d.setParam(12, 0.3, 0.3);
  const double f = Synth::convert2Hz(48 * 128);
  d.noteOn(0, 0, 48, 127);
  d.run(4800);
  buildTable(d.mipMaps[0], 1, saw, 1);
  d.setParam(11, 1.0, 1.0 / 37);
  const auto x = d.run(24000);
  const double h1 = amplitudeAt(x, 4800, 16384, f), h3 = amplitudeAt(x, 4800, 16384, 3 * f);
  // Harmonic n of a pulse of width w: |sin(pi n w)| / n.
  const double w = (1.0 - 0.3) * 1024 / 2048;
  EXPECT_NEAR(h3 / h1, std::fabs(std::sin(3 * kPi * w)) / 3 / std::sin(kPi * w), 0.01);
}

// Notes scheduled inside a tick fire at their sample, also when the tick spans two blocks.
TEST_F(VoiceTest, DriverFiresNotesAtTheirSampleAcrossBlocks) {
  RenderDriver a(kFs), b(kFs);
  for (RenderDriver* d : {&a, &b}) {
    buildTable(d->mipMaps[0], 1, saw, 0);
    plainPatch(*d);
    d->noteOn(35 + 48, 0, 60, 127);
    d->noteOff(3000, 0);
  }
  auto whole = a.run(9600, 9600);
  auto pieces = b.run(9600, 30);
  EXPECT_EQ(whole, pieces);
  for (int i = 0; i < 83; ++i) ASSERT_EQ(whole[i], 0.0);
  EXPECT_NE(whole[83], 0.0);
  EXPECT_EQ(a.ticks(), 200);
  EXPECT_EQ(b.ticks(), 200);
}

// The heavy patch with 64 voices for ten seconds stays finite.
TEST_F(VoiceTest, SixtyFourVoicesForTenSecondsStayFinite) {
  RenderDriver d(kFs, 64);
  buildTable(d.mipMaps[0], 64, [](int w, int i) { return std::sin(2 * kPi * i / 2048.0 * (1 + w % 5)); });
  buildTable(d.mipMaps[1], 64, [](int w, int i) { return saw(w, (i * (1 + w % 3)) % 2048); });
  buildTable(d.mipMaps[2], 64, [](int w, int i) { return i < 1024 + 10 * w ? 0.9 : -0.9; });
  plainPatch(d);
  d.setParam(29, 1, 1);
  d.setParam(49, 1, 1);
  d.setParam(70, 1.0, 0.5);
  d.setParam(71, 1.0, 0.5);
  d.setParam(72, 0.5, 0.25);
  d.setParam(37, 1, 0.5);       // osc 2 syncs to osc 1
  d.setParam(38, 0.5, 0.5);     // and is phase-modulated by it
  d.setParam(79, 0.9, 0.9);     // strong resonance
  d.setParam(78, 4000, 4000 / 17281.0);
  d.setParam(81, 15361, 1);
  d.setParam(97, 0.5, 0.5);
  d.setParam(98, 0.2, 0.2);
  d.setParam(99, 0.5, 0.5);
  d.setParam(106, 0.5, 0.5);
  for (int k = 0; k < 3; ++k) {
    d.setParam(k == 0 ? 14 : (k == 1 ? 33 : 53), 1.0, 1.0);
    d.setParam(k == 0 ? 15 : (k == 1 ? 34 : 54), 14, 0.7);  // MG1+
  }
  d.setParam(125, 1.0, 1.0);
  d.setParam(126, 1, 0.05);
  d.synth().mgs[0].setPeriod(500);
  d.chorusOn = true;
  d.chorus.setMix(0.5);
  for (int k = 0; k < 64; ++k) {
    d.voice(k).setPan((k % 9 - 4) / 4.0);
    d.noteOn(k * 480, k, 30 + k, 60 + k);
    d.noteOff(240000 + k * 960, k);
  }
  const int n = 480000;
  std::vector<double> r;
  auto l = d.run(n, 480, &r);
  double peak = 0;
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    peak = std::max(peak, std::fabs(l[i]));
  }
  EXPECT_GT(peak, 0.01);
  // Flush-to-zero kept every state out of the denormal range, where arithmetic crawls.
  for (int k = 0; k < 64; ++k) {
    const Voice& v = d.voice(k);
    for (int c = 0; c < 2; ++c)
      for (int p = 0; p < 4; ++p)
        ASSERT_NE(std::fpclassify(v.voiceFilter.state(c, p)), FP_SUBNORMAL) << k;
    for (const EG* e : v.egs) ASSERT_NE(std::fpclassify(e->level), FP_SUBNORMAL) << k;
    for (const Oscillator& o : v.osc)
      for (double x : {o.fmFilter.x1, o.fmFilter.x2, o.fmFilter.y1, o.fmFilter.y2})
        ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL) << k;
  }
}

// An oscillator whose FM input returns to 0 plays on exactly as one that never had FM once its
// FM filter has come to rest, and one with FM never takes the shortcut.
TEST(VoiceFastPathTest, IdleFMFilterIsSkippedOnlyAtRest) {
  MipMap m;
  buildTable(m, 1, sine);
  Oscillator a, b;
  for (Oscillator* o : {&a, &b}) {
    o->init(kFs);
    o->setMipMap(&m);
    o->update(7680.0, 0.0);
  }
  num::ScopedFlushDenormals ftz;
  for (int i = 0; i < 200; ++i) b.process(0.3 * std::sin(i * 0.1));
  EXPECT_NE(b.fmFilter.y1, 0.0);
  int n = 0;
  while (b.fmFilter.y1 != 0.0 || b.fmFilter.y2 != 0.0) {
    b.process(0.0);
    ASSERT_LT(++n, 100000);
  }
  // Same phase from here on: the outputs match.
  a.phase = b.phase;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.process(0.0), b.process(0.0)) << i;
}

}  // namespace
