#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "chorus.h"
#include "numeric.h"
#include "random.h"
#include "support/measure.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct Stereo {
  std::vector<double> l, r;
};

// Runs the chorus as block processing does: update at the start of each control tick, then the
// tick's samples.
Stereo render(Chorus& c, const std::vector<double>& inL, const std::vector<double>& inR, int spt) {
  Stereo out{inL, inR};
  for (size_t n = 0; n < inL.size(); ++n) {
    if (n % static_cast<size_t>(spt) == 0) c.update();
    c.process(&out.l[n], &out.r[n]);
  }
  return out;
}

std::vector<double> noise(size_t n, double amp, uint32_t seed) {
  ParkMiller g;
  g.reset(seed);
  std::vector<double> v(n);
  for (auto& x : v) x = amp * g.next();
  return v;
}

// Power of the DFT bin at hz over [from, from + n).
double binPower(const std::vector<double>& x, size_t from, size_t n, double hz, double fs) {
  const double a = testsupport::toneAmplitude(x.data() + from, n, hz, fs);
  return a * a / 2.0;
}

double meanSquare(const std::vector<double>& x, size_t from, size_t n) {
  double s = 0;
  for (size_t i = from; i < from + n; ++i) s += x[i] * x[i];
  return s / static_cast<double>(n);
}

// A chorus with a constant line clock: depth 0 takes the generator out.
void setConstant(Chorus& c, double delay, double mix = 1.0) {
  c.delay = delay;
  c.depth = 0.0;
  c.setMix(mix);
  c.update();
}

TEST(ChorusSetup, ConstructedState) {
  Chorus c;
  EXPECT_EQ(c.sampleRate, 44100.0);
  EXPECT_EQ(c.size, 882);
  EXPECT_EQ(c.delay, 0.04);
  EXPECT_EQ(c.depth, 0.15);
  EXPECT_EQ(c.feedback, 0.0);
  EXPECT_DOUBLE_EQ(c.dry, std::sqrt(0.5));  // the mix parameter's default until it arrives
  EXPECT_DOUBLE_EQ(c.wet, std::sqrt(0.5));
  EXPECT_EQ(c.lfo.type, MG::kTriangle);
  EXPECT_EQ(c.lfo.period, 7692);
  EXPECT_FALSE(c.lfo.sync);
  EXPECT_FALSE(c.lfo.hasOwner());
  ASSERT_NE(c.line[0], nullptr);
  ASSERT_NE(c.line[1], nullptr);
  EXPECT_GE(c.step, 0.125);
  EXPECT_LE(c.step, 1.0);
  EXPECT_DOUBLE_EQ(c.invStep, 1.0 / c.step);
}

TEST(ChorusSetup, LineSizeFollowsTheRate) {
  struct Case {
    double fs;
    int size;
  } cases[] = {{44100, 882}, {48000, 960}, {96000, 1920}, {192000, 3840}, {22050, 441},
               {50, 1},      {49.9, 0},    {0, 0},        {-48000, 0},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0}, {1e12, 0}};
  for (const auto& k : cases) {
    Chorus c;
    c.init(k.fs);
    EXPECT_EQ(c.size, k.size) << k.fs;
    EXPECT_EQ(c.line[0] != nullptr, k.size > 0) << k.fs;
    // Without lines the sums pass unchanged.
    double l = 0.25, r = -0.5;
    c.process(&l, &r);
    if (k.size == 0) {
      EXPECT_EQ(l, 0.25);
      EXPECT_EQ(r, -0.5);
    }
  }
}

TEST(ChorusSetup, LowRatesKeepTheFiltersStable) {
  // At 8 and 11.025 kHz a 7 kHz cutoff would lie above the Nyquist limit.
  for (double fs : {8000.0, 11025.0, 100.0}) {
    Chorus c;
    c.init(fs);
    c.setMix(1.0);
    c.feedback = 0.9;
    const auto in = noise(static_cast<size_t>(fs) * 2, 1.0, 21);
    const auto out = render(c, in, in, std::max(1, static_cast<int>(fs) / 1000));
    double peak = 0;
    for (double v : out.l) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 10.0) << fs;
  }
}

TEST(ChorusSetup, SameRateKeepsTheLinesNewRateEmptiesThem) {
  Chorus c;
  setConstant(c, 0.5);
  const auto in = noise(4000, 0.5, 7);
  render(c, in, in, 44);
  const double written = std::abs(c.line[0][c.index[0]]);
  ASSERT_GT(written, 0.0);
  c.init(44100);
  EXPECT_EQ(std::abs(c.line[0][c.index[0]]), written);
  c.init(48000);
  EXPECT_EQ(c.index[0], 0);
  EXPECT_EQ(c.acc[0], 0.0);
  for (int i = 0; i < c.size; ++i) ASSERT_EQ(c.line[0][i], 0.0);
  c.init(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(c.size, 0);
  c.init(48000);  // a valid rate after a faulty one builds again
  EXPECT_EQ(c.size, 960);
}

TEST(ChorusModulation, StepFromDelayDepthAndGenerator) {
  // The generator's period 5 puts its phase x at 1 - counter/2: counter 4 is x = -1 (triangle -1,
  // m = 0), counter 2 is x = 0 (triangle +1, m = 1).
  struct Case {
    double delay, depth;
    int counter;
    double step;
  } cases[] = {{0.5, 0.0, 4, 0.5625},         {0.5, 0.0, 2, 0.5625}, {0.0, 1.0, 4, 0.125},
               {0.0, 1.0, 2, 1.0},            {1.0, 1.0, 4, 0.125},  {1.0, 0.0, 4, 1.0},
               {0.04, 0.15, 2, ((1 - 0.04) * 0.15 + 0.04) * 0.875 + 0.125},
               {7.0, 3.0, 4, 0.125},          {-2.0, 0.0, 4, 0.125}, {3.0, 0.0, 4, 1.0}};
  for (const auto& k : cases) {
    Chorus c;
    c.lfo.setPeriod(5);
    c.lfo.counter = k.counter;
    c.delay = k.delay;
    c.depth = k.depth;
    c.update();
    EXPECT_NEAR(c.step, k.step, 1e-15) << k.delay << " " << k.depth << " " << k.counter;
    EXPECT_DOUBLE_EQ(c.invStep, 1.0 / c.step);
  }
}

TEST(ChorusModulation, NaNParameterKeepsTheStep) {
  Chorus c;
  setConstant(c, 0.5);
  c.delay = std::numeric_limits<double>::quiet_NaN();
  c.update();
  EXPECT_EQ(c.step, 0.5625);
  double l = 1, r = 1;
  c.process(&l, &r);  // terminates
  EXPECT_TRUE(std::isfinite(l));
}

// The generator's period in ticks is the period of the line clock's sweep: its peaks come that many
// ticks apart (the handler turns the Speed in Hz into 1000 / Hz ticks).
TEST(ChorusModulation, SpeedSetsTheSweepPeriod) {
  for (int period : {120, 333}) {
    Chorus c;
    c.init(48000.0);
    c.lfo.setPeriod(period);
    std::vector<double> steps;
    for (int t = 0; t < 5 * period; ++t) {
      c.update();
      steps.push_back(c.step);
    }
    std::vector<int> peaks;
    for (size_t t = 1; t + 1 < steps.size(); ++t)
      if (steps[t] > steps[t - 1] && steps[t] >= steps[t + 1]) peaks.push_back(static_cast<int>(t));
    ASSERT_GE(peaks.size(), 3u) << period;
    for (size_t k = 2; k < peaks.size(); ++k) EXPECT_NEAR(peaks[k] - peaks[k - 1], period, 1) << period;
    const auto [lo, hi] = std::minmax_element(steps.begin(), steps.end());
    EXPECT_GT(*hi - *lo, 0.05) << period;
  }
}

TEST(ChorusMix, GainsOfTheMix) {
  struct Case {
    double b, dry, wet;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {0.5, std::sqrt(0.5), std::sqrt(0.5)}, {0.25, std::sqrt(0.75), 0.5}};
  for (const auto& k : cases) {
    Chorus c;
    c.setMix(k.b);
    EXPECT_DOUBLE_EQ(c.dry, k.dry) << k.b;
    EXPECT_DOUBLE_EQ(c.wet, k.wet) << k.b;
  }
}

TEST(ChorusMix, MixZeroIsBitIdenticalToDry) {
  Chorus c;
  c.setMix(0.0);
  c.depth = 1.0;
  c.feedback = -1.0;
  c.lfo.setPeriod(50);
  const auto inL = noise(20000, 2.0, 3), inR = noise(20000, 2.0, 11);
  const auto out = render(c, inL, inR, 44);
  for (size_t i = 0; i < inL.size(); ++i) {
    ASSERT_EQ(out.l[i], inL[i]) << i;
    ASSERT_EQ(out.r[i], inR[i]) << i;
  }
}

// The delay is size * step input samples.
TEST(ChorusDelay, ImpulseArrivesAfterTheDelay) {
  struct Case {
    double fs, delay;
  } cases[] = {{44100, 0.5}, {44100, 0.0}, {44100, 1.0}, {48000, 0.5}, {96000, 0.25}};
  for (const auto& k : cases) {
    Chorus c;
    c.init(k.fs);
    setConstant(c, k.delay);
    const double expected = c.size * c.step;
    std::vector<double> in(2000, 0.0);
    in[100] = 1.0;
    const auto out = render(c, in, in, static_cast<int>(k.fs) / 1000);
    size_t peak = 0;
    for (size_t i = 0; i < out.l.size(); ++i)
      if (std::abs(out.l[i]) > std::abs(out.l[peak])) peak = i;
    // The low-passes and the interpolation points add a few samples, never take any away.
    const double late = static_cast<double>(peak) - 100.0 - expected;
    EXPECT_GE(late, 0.0) << k.fs << " " << k.delay;
    EXPECT_LE(late, 8.0) << k.fs << " " << k.delay;
    EXPECT_EQ(out.l, out.r);
    // Nothing arrives before the delay.
    for (size_t i = 0; i < 100 + static_cast<size_t>(expected) - 3; ++i) ASSERT_EQ(out.l[i], 0.0) << i;
  }
}

TEST(ChorusDelay, DelayFollowsTheGenerator) {
  // Depth 1: the delay sweeps 2.5 .. 20 ms with the triangle; an impulse at the generator's
  // low point arrives after about 2.5 ms, at its high point after about 20 ms.
  for (int counter : {4, 2}) {
    Chorus c;
    c.depth = 1.0;
    c.setMix(1.0);
    c.lfo.setPeriod(5);
    c.lfo.counter = counter;
    c.update();
    const double stepAtImpulse = c.step;
    std::vector<double> in(1200, 0.0), outL;
    in[0] = 1.0;
    outL = in;
    double r = 0;
    for (auto& s : outL) c.process(&s, &r);  // no further updates: the step stays
    const auto peak = std::max_element(outL.begin(), outL.end(),
                                       [](double a, double b) { return std::abs(a) < std::abs(b); }) -
                      outL.begin();
    const double late = static_cast<double>(peak) - 882 * stepAtImpulse;
    EXPECT_GE(late, 0.0) << counter;
    EXPECT_LE(late, 8.0) << counter;
  }
}

TEST(ChorusSound, SineKeepsItsLevelAndStaysClean) {
  const double fs = 44100;
  for (double delay : {0.1, 0.5, 0.9}) {
    Chorus c;
    setConstant(c, delay);
    const auto in = testsupport::sineSignal(22050, 1000, fs);
    const auto out = render(c, in, in, 44);
    const size_t from = 4410, n = 17640;  // whole cycles after the line has filled
    const double total = meanSquare(out.l, from, n);
    const double fundamental = binPower(out.l, from, n, 1000, fs);
    EXPECT_NEAR(10 * std::log10(total / 0.5), 0.0, 0.5) << delay;
    EXPECT_LT(10 * std::log10((total - fundamental) / fundamental), -50.0) << delay;
  }
}

TEST(ChorusFeedback, LoudInputWithFullNegativeFeedbackStaysBounded) {
  const auto inL = noise(44100, 1000.0, 5), inR = testsupport::sineSignal(44100, 150, 44100, 1000.0);
  auto run = [&](double fb) {
    Chorus c;
    c.depth = 1.0;
    c.feedback = fb;
    c.setMix(1.0);
    c.lfo.setPeriod(200);
    return render(c, inL, inR, 44);
  };
  const auto with = run(-1.0), without = run(0.0);
  double maxDiff = 0, maxOut = 0;
  for (size_t i = 0; i < inL.size(); ++i) {
    ASSERT_TRUE(std::isfinite(with.l[i]) && std::isfinite(with.r[i])) << i;
    maxOut = std::max({maxOut, std::abs(with.l[i]), std::abs(with.r[i])});
    maxDiff = std::max({maxDiff, std::abs(with.l[i] - without.l[i]), std::abs(with.r[i] - without.r[i])});
  }
  EXPECT_LT(maxOut, 2000.0);
  // The fed-back part is clipped to 3 before scaling: it adds a few units, not hundreds.
  EXPECT_LT(maxDiff, 10.0);
  EXPECT_GT(maxDiff, 0.5);
}

TEST(ChorusClear, SwitchingOnStartsFromSilence) {
  Chorus c;
  setConstant(c, 0.5);
  const auto in = noise(5000, 1.0, 9);
  render(c, in, in, 44);
  c.clear();
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < c.size; ++i) ASSERT_EQ(c.line[ch][i], 0.0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.inHist[ch][k], 0.0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.outHist[ch][k], 0.0);
  }
  const auto out = render(c, in, in, 44);
  const size_t delay = static_cast<size_t>(c.size * c.step);
  for (size_t i = 0; i + 3 < delay; ++i) ASSERT_EQ(out.l[i], 0.0) << i;
  EXPECT_GT(meanSquare(out.l, delay + 10, 1000), 0.1);
}

}  // namespace

namespace {

// Fed silence, a chorus whose lines and filters have died away to zeros skips its arithmetic and
// only moves its line clock on (sample by sample, or a whole silent stretch at once); the output
// stays the same bit for bit, also when sound comes back (whose echo then starts from the right
// place in the line), and the clock stands where sample-by-sample stepping puts it.
TEST(ChorusIdle, SkippingSilenceChangesNoBit) {
  struct Setting {
    double fs, feedback, delay, depth, level;
  };
  // The last one loud enough for the feedback's clip.
  for (const Setting s : {Setting{48000, 0.0, 0.04, 0.15, 1}, Setting{48000, 0.6, 0.3, 0.8, 1},
                          Setting{44100, -0.8, 1.0, 0.0, 1}, Setting{8000, 0.3, 0.0, 1.0, 1},
                          Setting{48000, -0.9, 0.5, 0.5, 8}})
  // Block processing's paired path in each build this processor runs.
  for (const isa::Set set : {isa::Set::kBaseline, isa::Set::kAvx2, isa::Set::kAvx512}) {
    if (!isa::runs(set)) continue;
    SCOPED_TRACE(static_cast<int>(set));
    num::ScopedFlushDenormals ftz;
    Chorus skipping, block, full;
    block.instructionSet = set;
    full.skipSilence = false;
    for (Chorus* c : {&skipping, &block, &full}) {
      c->init(s.fs);
      c->feedback = s.feedback;
      c->delay = s.delay;
      c->depth = s.depth;
      c->setMix(0.7);
    }
    const int tick = static_cast<int>(s.fs) / 1000;
    int64_t n = 0;
    int64_t quietAt = -1;
    std::vector<double> bl(static_cast<size_t>(tick)), br(static_cast<size_t>(tick));
    auto run = [&](const std::vector<double>& in, int64_t samples) {
      for (int64_t k = 0; k < samples;) {
        if (n % tick == 0)
          for (Chorus* c : {&skipping, &block, &full}) c->update();
        // The rest of this tick, as the instrument hands it over; the odd cut too.
        const int len = static_cast<int>(std::min<int64_t>({tick - n % tick, samples - k, (n / tick) % 3 == 0 ? 29 : tick}));
        for (int j = 0; j < len; ++j) {
          // Silence is +0 on both channels, as the voices' sums give it.
          const double x = in.empty() ? 0.0 : s.level * in[static_cast<size_t>(k + j) % in.size()];
          bl[j] = x;
          br[j] = x == 0.0 ? 0.0 : -0.5 * x;
        }
        std::vector<double> l0(bl.begin(), bl.begin() + len), r0(br.begin(), br.begin() + len);
        block.processBlock(bl.data(), br.data(), len);
        for (int j = 0; j < len; ++j, ++n) {
          double l1 = l0[j], r1 = r0[j], l2 = l0[j], r2 = r0[j];
          skipping.process(&l1, &r1);
          full.process(&l2, &r2);
          ASSERT_EQ(std::bit_cast<uint64_t>(l1), std::bit_cast<uint64_t>(l2)) << s.fs << " at " << n;
          ASSERT_EQ(std::bit_cast<uint64_t>(r1), std::bit_cast<uint64_t>(r2)) << s.fs << " at " << n;
          ASSERT_EQ(std::bit_cast<uint64_t>(bl[j]), std::bit_cast<uint64_t>(l2)) << s.fs << " block at " << n;
          ASSERT_EQ(std::bit_cast<uint64_t>(br[j]), std::bit_cast<uint64_t>(r2)) << s.fs << " block at " << n;
        }
        k += len;
        if (quietAt < 0 && skipping.quiet && block.quiet) quietAt = n;
      }
    };
    auto sameClock = [&](const char* when) {
      for (const Chorus* c : {&skipping, &block})
        for (int ch = 0; ch < 2; ++ch) {
          EXPECT_EQ(c->acc[ch], full.acc[ch]) << s.fs << " " << when;
          EXPECT_EQ(c->index[ch], full.index[ch]) << s.fs << " " << when;
        }
    };
    const std::vector<double> sound = noise(3000, 0.8, 7);
    run(sound, 3000);
    // Silence until the tails have died away and for a while after.
    for (int chunk = 0; chunk < 400 && quietAt < 0; ++chunk) run({}, 20000);
    ASSERT_GE(quietAt, 0) << s.fs << ": never went quiet";
    run({}, 12345);
    sameClock("after silence");
    // Sound again, a few samples into a tick.
    std::vector<double> late = sound;
    std::fill(late.begin(), late.begin() + 7, 0.0);
    run(late, 5000);
    sameClock("after sound");
    for (const Chorus* c : {&skipping, &block})
      for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE(std::equal(c->line[ch].get(), c->line[ch].get() + c->size, full.line[ch].get()));
  }
}

}  // namespace
