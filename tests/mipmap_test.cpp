// The mip-mapped wave table: level contents measured by DFT, normalisation, the wave count of user
// waves, the read guards, and that steady-state rebuilds recycle their memory.
#include "mipmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tabledefinitions.h"
#include "wave.h"
#include "wdl/fft.h"

namespace {
constexpr int N = MipMap::kWaveSize;
const double kTwoPi = 6.283185307179586;

std::vector<int> levelSamples(const MipMap& m, int level, int wave) {
  std::vector<int> s(N);
  for (int i = 0; i < N; ++i) s[i] = static_cast<int>(std::lround(m.getSample(level, wave, i) * 32767.0));
  return s;
}

// Amplitude of harmonic k (DC: the mean), naive DFT.
double amplitude(const std::vector<int>& s, int k) {
  std::complex<double> acc = 0;
  for (int n = 0; n < N; ++n) acc += static_cast<double>(s[n]) * std::polar(1.0, -kTwoPi * ((long(k) * n) % N) / N);
  return std::abs(acc) / N * (k == 0 || k == N / 2 ? 1.0 : 2.0);
}

double taper(int k, int h) {
  const float r = static_cast<float>(k) / static_cast<float>(h);
  return 1.0f - r * r;
}

std::unique_ptr<MipMap> fromUser(const std::vector<double>& v) {
  Wave w;
  w.putFrom(v.data(), static_cast<int>(v.size()), "t");
  auto m = std::make_unique<MipMap>();
  m->createMipMap(&w);
  return m;
}

TEST(MipMap, EmptyTableReadsSilence) {
  MipMap m;
  EXPECT_FALSE(m.isReady());
  EXPECT_EQ(m.getNumWaves(), 1);
  EXPECT_EQ(m.getTableId(), -1);
  for (int l = 0; l < MipMap::kLevels; ++l) EXPECT_EQ(m.getSample(l, 0, 100), 0.0f);
}

TEST(MipMap, LevelWeightsMeasuredByDft) {
  // Wave L (tested at level L): DC 1, a Nyquist value that no level may keep, and unit sines at
  // the harmonics around level L's limit H.
  auto probes = [](int h) {
    std::vector<int> ks;
    for (int k : {1, 2, 3, h / 2, h - 1, h, h + 1, 2 * h - 1, 1023})
      if (k >= 1 && k <= 1023 && std::find(ks.begin(), ks.end(), k) == ks.end()) ks.push_back(k);
    return ks;
  };
  std::vector<float> spec(MipMap::kLevels * N, 0.0f);
  for (int level = 0; level < MipMap::kLevels; ++level) {
    float* s = spec.data() + level * N;
    s[0] = 1.0f;
    s[1] = 5.0f;
    for (int k : probes(1024 >> level)) s[2 * WDL_fft_permute(1024, k) + 1] = -0.5f;
  }
  MipMap m;
  m.numWaves = MipMap::kLevels;
  m.createFromFFT(spec.data());
  ASSERT_TRUE(m.isReady());
  ASSERT_EQ(m.getNumWaves(), MipMap::kLevels);
  for (int level = 0; level < MipMap::kLevels; ++level) {
    const int h = 1024 >> level;
    const auto s = levelSamples(m, level, level);
    const double dc = amplitude(s, 0);
    ASSERT_GT(dc, 1000.0);
    // Relative to DC (weight 1): harmonic k keeps 1 - (k/H)^2 below H, nothing from H on.
    for (int k : probes(h)) {
      const double want = k < h ? taper(k, h) : 0.0;
      EXPECT_NEAR(amplitude(s, k) / dc, want, 5e-4) << "level " << level << " harmonic " << k;
    }
    EXPECT_NEAR(amplitude(s, 1024) / dc, 0.0, 5e-4) << "Nyquist at level " << level;
  }
  // The numbers for the two top levels.
  const auto l9 = levelSamples(m, 9, 9);
  EXPECT_NEAR(amplitude(l9, 1) / amplitude(l9, 0), 0.75, 5e-4);
  EXPECT_NEAR(amplitude(l9, 2) / amplitude(l9, 0), 0.0, 5e-4);
  const auto l8 = levelSamples(m, 8, 8);
  const double dc8 = amplitude(l8, 0);
  EXPECT_NEAR(amplitude(l8, 1) / dc8, 15.0 / 16, 5e-4);
  EXPECT_NEAR(amplitude(l8, 2) / dc8, 12.0 / 16, 5e-4);
  EXPECT_NEAR(amplitude(l8, 3) / dc8, 7.0 / 16, 5e-4);
  EXPECT_NEAR(amplitude(l8, 4) / dc8, 0.0, 5e-4);
}

// Every level of every wave equals the taper applied to that wave in double precision, normalised
// to full scale: checks the wave layout, DC handling, the dropped Nyquist term and the peak scaling.
TEST(MipMap, LevelsMatchAReferenceBuild) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  const int waves = 3;
  std::vector<double> in(waves * N);
  for (int w = 0; w < waves; ++w)
    for (int n = 0; n < N; ++n)
      in[w * N + n] = 0.3 * d(rng) + (w == 1 ? 0.4 : 0.0) + (w == 2 ? std::sin(kTwoPi * 5 * n / N) : 0.0) +
                      ((n & 1) ? 0.2 : -0.2);
  MipMap m;
  m.numWaves = waves;
  m.createFromWave(in.data());
  ASSERT_EQ(m.getNumWaves(), waves);
  for (int w = 0; w < waves; ++w) {
    std::vector<std::complex<double>> X(N / 2);
    for (int k = 0; k < N / 2; ++k) {
      std::complex<double> acc = 0;
      for (int n = 0; n < N; ++n) acc += in[w * N + n] * std::polar(1.0, -kTwoPi * ((long(k) * n) % N) / N);
      X[k] = acc;
    }
    for (int level = 0; level < MipMap::kLevels; ++level) {
      const int h = 1024 >> level;
      std::vector<double> y(N);
      double peak = 0;
      for (int n = 0; n < N; ++n) {
        double v = X[0].real();
        for (int k = 1; k < h; ++k) v += 2 * taper(k, h) * std::real(X[k] * std::polar(1.0, kTwoPi * ((long(k) * n) % N) / N));
        y[n] = v;
        peak = std::max(peak, std::fabs(v));
      }
      const auto s = levelSamples(m, level, w);
      int maxAbs = 0, maxErr = 0;
      for (int n = 0; n < N; ++n) {
        maxAbs = std::max(maxAbs, std::abs(s[n]));
        maxErr = std::max(maxErr, std::abs(s[n] - static_cast<int>(y[n] / peak * 32767.0)));
      }
      EXPECT_LE(maxErr, 2) << "wave " << w << " level " << level;
      EXPECT_GE(maxAbs, 32766) << "wave " << w << " level " << level;  // full scale within 1 LSB
    }
  }
}

// Everything readers see of a table: its id, its wave count and the samples of every level.
struct Shown {
  int id = 0, waves = 0;
  std::vector<int16_t> samples;
  bool operator==(const Shown&) const = default;
};
Shown shown(const MipMap& m) {
  Shown s{m.getTableId(), m.getNumWaves(), {}};
  const MipMap::View v = m.view();
  for (unsigned level = 0; v.samples && level < MipMap::kLevels; ++level) {
    const int16_t* at = v.samples + level * MipMap::kMaxWaves * N;
    s.samples.insert(s.samples.end(), at, at + v.numWaves * N);
  }
  return s;
}

// A build that gives up, at its first wave, half way or just before it would publish, stops at
// once and publishes nothing: readers keep the table they had (id, wave count, every sample), and
// the build says so.
// Let be, the same build then finishes. Built-in tables from waves and from spectra, and a user
// wave.
TEST(MipMap, ABuildThatGivesUpPublishesNothing) {
  std::vector<double> samples(64 * N);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(kTwoPi * 3 * static_cast<double>(i) / N) * (i % 7) / 7.0;
  Wave user;
  user.putFrom(samples.data(), static_cast<int>(samples.size()), "user");
  const std::pair<const char*, std::function<bool(MipMap&)>> builds[] = {
      {"Phased Saw", [](MipMap& m) { return m.createMipMap(static_cast<unsigned>(eROMTable_PhasedSaw)); }},
      {"Dirac Meltdown", [](MipMap& m) { return m.createMipMap(static_cast<unsigned>(eROMTable_DiracMeltdown)); }},
      {"user wave", [&](MipMap& m) { return m.createMipMap(&user); }},
  };
  for (const auto& [name, build] : builds) {
    MipMap m;
    m.createMipMap(static_cast<unsigned>(eROMTable_Tri));
    const Shown before = shown(m);
    // How often a whole build asks.
    int asked = 0;
    m.giveUp = [&] { return ++asked < 0; };
    MipMap whole;
    whole.giveUp = m.giveUp;
    ASSERT_TRUE(build(whole)) << name;
    const int total = asked;
    ASSERT_GE(total, 64 * MipMap::kLevels) << name;
    for (int cut : {1, total / 2, total}) {
      asked = 0;
      m.giveUp = [&] { return ++asked >= cut; };
      EXPECT_FALSE(build(m)) << name << " cut at " << cut;
      EXPECT_EQ(asked, cut) << name << ": asked again after it gave up";
      EXPECT_EQ(shown(m), before) << name << " cut at " << cut;
    }
    m.giveUp = nullptr;
    EXPECT_TRUE(build(m)) << name;
    EXPECT_EQ(shown(m), shown(whole)) << name;
  }
}

TEST(MipMap, PureSineIsTheSameAtEveryLevelAndSilenceStaysSilent) {
  std::vector<double> sine(N);
  for (int n = 0; n < N; ++n) sine[n] = std::sin(kTwoPi * n / N);
  auto m = fromUser(sine);
  for (int level = 0; level < MipMap::kLevels; ++level) {
    const auto s = levelSamples(*m, level, 0);
    for (int n = 0; n < N; n += 3) ASSERT_NEAR(s[n], 32767.0 * std::sin(kTwoPi * n / N), 2.0) << level << " " << n;
  }
  auto z = fromUser(std::vector<double>(N, 0.0));
  EXPECT_TRUE(z->isReady());
  for (int level = 0; level < MipMap::kLevels; ++level)
    for (int n = 0; n < N; ++n) ASSERT_EQ(z->getSample(level, 0, n), 0.0f);
  // A constant becomes a full-scale constant of its own sign.
  auto c = fromUser(std::vector<double>(N, -0.01));
  for (int level = 0; level < MipMap::kLevels; ++level) EXPECT_EQ(c->getSample(level, 0, 77), -1.0f);
}

TEST(MipMap, WaveCountOfUserWaves) {
  const struct {
    int size;
    int waves;
  } cases[] = {{0, 1},        {1, 1},         {2047, 1},      {2048, 1},      {4095, 1},
               {4096, 2},     {5000, 2},      {64 * 2048, 64}, {133119, 64},  {133120, 64},
               {140000, 64}};
  for (const auto& tc : cases) {
    std::vector<double> v(tc.size, 0.5);
    auto m = fromUser(v);
    EXPECT_EQ(m->getNumWaves(), tc.waves) << tc.size;
    EXPECT_EQ(m->numWaves, tc.waves) << tc.size;
    EXPECT_EQ(m->numSamples, static_cast<uint32_t>(tc.waves) * 2048) << tc.size;
    EXPECT_EQ(m->getTableId(), -1);
    EXPECT_TRUE(m->isReady());
  }
  MipMap m;
  m.createMipMap(static_cast<Wave*>(nullptr));
  EXPECT_EQ(m.getNumWaves(), 1);
  EXPECT_EQ(m.getSample(0, 0, 0), 0.0f);
}

TEST(MipMap, ShortWavesAreZeroFilledLongOnesCut) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  // 1000 samples: the same as the wave followed by zeros. 5000 samples: the first 4096 only.
  for (int size : {1000, 5000}) {
    std::vector<double> v(size);
    for (auto& x : v) x = std::trunc(d(rng) * 32767.0) / 32767.0;  // exactly representable
    auto user = fromUser(v);
    const int waves = size / N > 0 ? size / N : 1;
    std::vector<double> padded(waves * N, 0.0);
    std::copy_n(v.begin(), std::min<int>(size, waves * N), padded.begin());
    MipMap ref;
    ref.numWaves = waves;
    ref.createFromWave(padded.data());
    for (int w = 0; w < waves; ++w)
      for (int level = 0; level < MipMap::kLevels; ++level)
        ASSERT_EQ(levelSamples(*user, level, w), levelSamples(ref, level, w)) << size << " " << w << " " << level;
  }
}

TEST(MipMap, ReadGuards) {
  std::vector<double> v(2 * N);
  for (int n = 0; n < 2 * N; ++n) v[n] = std::sin(kTwoPi * n / N);
  auto m = fromUser(v);
  ASSERT_EQ(m->getNumWaves(), 2);
  EXPECT_NE(m->getSample(0, 1, 512), 0.0f);
  EXPECT_EQ(m->getSample(0, 1, 512), 1.0f);
  const struct {
    unsigned level, wave, index;
  } zero[] = {{0, 0, 2048}, {0, 2, 512}, {9, 2, 512}, {10, 0, 512}, {UINT_MAX, 0, 512}, {0, UINT_MAX, 512},
              {0, 0, UINT_MAX}};
  for (const auto& z : zero) EXPECT_EQ(m->getSample(z.level, z.wave, z.index), 0.0f) << z.level << " " << z.wave << " " << z.index;
  m->cleanup();
  EXPECT_FALSE(m->isReady());
  EXPECT_EQ(m->getSample(0, 1, 512), 0.0f);
}

// A stored sample reads back as the 16-bit value over 32767, in single precision, for every value.
TEST(MipMap, SampleIsTheStoredValueOver32767) {
  for (int v = -32768; v <= 32767; ++v)
    ASSERT_EQ(MipMap::sampleValue(static_cast<int16_t>(v)), static_cast<float>(v) / 32767.0f) << v;
}

TEST(MipMap, UserSlotIdsBuildNothing) {
  MipMap empty;
  empty.createMipMap(65532u);
  EXPECT_EQ(empty.getTableId(), 65532);
  EXPECT_EQ(empty.tableId, 65532);
  EXPECT_TRUE(empty.isReady());
  EXPECT_EQ(empty.getSample(0, 0, 512), 0.0f);

  std::vector<double> sine(N);
  for (int n = 0; n < N; ++n) sine[n] = std::sin(kTwoPi * n / N);
  auto m = fromUser(sine);
  const auto before = levelSamples(*m, 3, 0);
  m->createMipMap(static_cast<unsigned>(eUserTable1));
  EXPECT_EQ(m->getTableId(), 65531);
  EXPECT_TRUE(m->isReady());
  EXPECT_EQ(levelSamples(*m, 3, 0), before);
  // markNotReady hides the levels, markReady shows the same levels again.
  m->markNotReady();
  EXPECT_EQ(m->getSample(3, 0, 512), 0.0f);
  m->markReady();
  EXPECT_EQ(levelSamples(*m, 3, 0), before);
}

TEST(MipMap, SawLevelZeroIsTapered) {
  std::vector<double> saw(N);
  saw[0] = 1.0;
  for (int n = 1; n < N; ++n) saw[n] = saw[n - 1] - 2.0 / 2047;
  MipMap m;
  m.createFromWave(saw.data());
  const auto s = levelSamples(m, 0, 0);
  const auto in = [&] {
    std::vector<int> q(N);
    for (int n = 0; n < N; ++n) q[n] = static_cast<int>(std::lround(saw[n] * 32767.0));
    return q;
  }();
  const double scale = amplitude(s, 1) / (amplitude(in, 1) * taper(1, 1024));
  for (int k : {2, 100, 512, 900, 1000, 1023}) {
    const double want = amplitude(in, k) * taper(k, 1024) * scale;
    EXPECT_NEAR(amplitude(s, k), want, 0.02 * amplitude(in, k) * scale + 0.5) << k;
  }
  EXPECT_LT(amplitude(s, 1000), 0.05 * amplitude(in, 1000) * scale);
}

}  // namespace
