// The built-in wave tables: the basic shapes, every computed recipe measured by DFT of level 0,
// the wave data file reader against small fixtures, and the resource folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "mipmap.h"
#include "mipmap.helper.h"
#include "support/files.h"
#include "support/measure.h"

namespace {

constexpr int kN = 2048;

// Magnitude of harmonic k (amplitude of its sinusoid) in wave w of a level.
double harmonic(const MipMap& m, int level, int w, int k) {
  double v[kN];
  for (int n = 0; n < kN; ++n)
    v[n] = m.getSample(static_cast<unsigned>(level), static_cast<unsigned>(w), static_cast<unsigned>(n));
  return testsupport::toneAmplitude(v, kN, k, kN);
}

// Harmonics 1..top whose level is at least 2 % of the strongest of them.
std::set<int> presentHarmonics(const MipMap& m, int w, int top, int level = 0) {
  std::vector<double> mag(top + 1, 0.0);
  double strongest = 0;
  for (int k = 1; k <= top; ++k) strongest = std::max(strongest, mag[k] = harmonic(m, level, w, k));
  std::set<int> present;
  for (int k = 1; k <= top; ++k) {
    if (mag[k] > 0.02 * strongest) present.insert(k);
    // Nothing lingers between "present" and "absent": the recipes are exact, but the sampled
    // triangles are symmetric only to half a sample, which leaves even harmonics near 0.15 %.
    else EXPECT_LT(mag[k], 0.005 * strongest) << "wave " << w << " harmonic " << k;
  }
  return present;
}

std::set<int> range(int from, int to, int step = 1) {
  std::set<int> s;
  for (int k = from; k <= to; k += step) s.insert(k);
  return s;
}

// ---- basic shapes ----

TEST(BasicShapes, HaveTheirDefiningValues) {
  std::vector<double> w(kN);
  MipMap::createSaw(w.data());
  EXPECT_EQ(w[0], 1.0);
  EXPECT_NEAR(w[2047], -1.0, 1e-12);
  EXPECT_NEAR(w[1], 1.0 - 2.0 / 2047, 1e-15);

  MipMap::createTri(w.data());
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[511], 511.0 / 512);
  EXPECT_EQ(w[512], 511.0 / 512);
  EXPECT_EQ(w[1023], 0.0);
  EXPECT_EQ(w[1024], 0.0);
  EXPECT_EQ(w[1535], -511.0 / 512);
  EXPECT_EQ(w[1536], -511.0 / 512);
  EXPECT_EQ(w[2047], 0.0);

  MipMap::createRect(w.data());
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[1023], 1.0);
  EXPECT_EQ(w[1024], -1.0);
  EXPECT_EQ(w[2047], -1.0);

  MipMap::createSine(w.data());
  EXPECT_EQ(w[0], 0.0);
  EXPECT_NEAR(w[512], 1.0, 1e-15);
  EXPECT_NEAR(w[1536], -1.0, 1e-15);
  MipMap::createCosine(w.data());
  EXPECT_EQ(w[0], 1.0);
  EXPECT_NEAR(w[1024], -1.0, 1e-15);
}

// ---- computed tables ----

struct CountCase {
  unsigned id;
  int waves;
};

TEST(ROMTables, ComputedTablesHaveTheirWaveCounts) {
  const CountCase cases[] = {{0, 1},  {1, 1},   {2, 1},   {3, 2},   {4, 2},   {5, 4},   {6, 2},
                             {7, 2},  {8, 64},  {9, 64},  {10, 2},  {12, 64}, {13, 16}, {14, 16},
                             {15, 9}, {16, 12}, {17, 8},  {18, 16}, {19, 64}, {20, 16}, {21, 16}};
  MipMap m;
  for (const auto& c : cases) {
    m.createMipMap(c.id);
    EXPECT_TRUE(m.isReady()) << c.id;
    EXPECT_EQ(m.getTableId(), static_cast<int>(c.id));
    EXPECT_EQ(m.getNumWaves(), c.waves) << c.id;
    EXPECT_EQ(m.numSamples, static_cast<uint32_t>(c.waves) * kN) << c.id;
  }
}

struct SpectrumCase {
  unsigned id;
  int wave;
  std::set<int> harmonics;  // those present among 1..top
  int top;
};

TEST(ROMTables, ComputedWavesHoldTheirHarmonics) {
  const std::set<int> all32 = range(1, 32), odd31 = range(1, 31, 2);
  const SpectrumCase cases[] = {
      {0, 0, all32, 32},                                   // saw
      {3, 0, {1, 3, 5}, 6},                                // triangle: odd, 1/k^2
      {3, 1, {1}, 16},
      {4, 0, {1}, 16},
      {4, 1, {2}, 16},                                     // sin x cos = sin 2x / 2
      {5, 0, {1}, 16},
      {5, 1, {1, 3, 5}, 6},
      {5, 2, odd31, 32},
      {5, 3, all32, 32},
      {6, 0, all32, 32},
      {6, 1, odd31, 32},
      {7, 1, {1}, 16},
      {8, 0, all32, 32},                                   // Saw-Tri starts as a saw
      {8, 63, {1, 3, 5}, 6},                               // and ends as a triangle
      {9, 0, odd31, 32},                                   // Square-Tri starts square
      {10, 0, odd31, 32},
      {10, 1, {1}, 16},
      {12, 0, range(1, 64), 100},                          // Dirac Meltdown
      {12, 62, {1, 2}, 100},
      {12, 63, {1}, 100},
      {13, 0, {1}, 40},                                    // Odd
      {13, 1, {1}, 40},
      {13, 2, {1, 3}, 40},
      {13, 15, range(1, 29, 2), 40},
      {14, 0, {1}, 40},                                    // Even
      {14, 1, {1, 2}, 40},
      {14, 15, {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, 40},
      {15, 0, {1, 2, 4, 6, 8, 10, 12, 14, 16}, 17},        // Even to Odd, every row
      {15, 1, {1, 2, 4, 6, 8, 10, 12, 14, 15, 17}, 17},
      {15, 2, {1, 2, 4, 6, 8, 10, 12, 13, 15, 17}, 17},
      {15, 3, {1, 2, 4, 6, 8, 10, 11, 13, 15, 17}, 17},
      {15, 4, {1, 2, 4, 6, 8, 9, 11, 13, 15, 17}, 17},
      {15, 5, {1, 2, 4, 6, 7, 9, 11, 13, 15, 17}, 17},
      {15, 6, {1, 2, 4, 5, 7, 9, 11, 13, 15, 17}, 17},
      {15, 7, {1, 2, 3, 5, 7, 9, 11, 13, 15, 17}, 17},
      {15, 8, {1, 3, 5, 7, 9, 11, 13, 15, 17}, 17},
      {16, 0, {1}, 40},                                    // Primes
      {16, 4, {1, 2, 3, 5, 7}, 40},
      {16, 11, {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31}, 40},
      {17, 0, {1}, 140},                                   // Octaves
      {17, 7, {1, 2, 4, 8, 16, 32, 64, 128}, 140},
      {19, 0, all32, 40},                                  // Phased Saw: 32 harmonics, no more
      {19, 40, all32, 40},
      {20, 0, {1}, 20},                                    // Drawbar Full
      {20, 2, {1, 2, 4}, 20},
      {20, 11, {1, 2, 3, 10, 12, 16}, 20},
      {20, 15, {1, 16}, 20},
      {21, 4, {1, 2, 3, 4, 6}, 20},                        // Drawbar Mixed
  };
  MipMap m;
  unsigned built = ~0u;
  for (const auto& c : cases) {
    if (c.id != built) m.createMipMap(built = c.id);
    EXPECT_EQ(presentHarmonics(m, c.wave, c.top), c.harmonics) << "table " << c.id << " wave " << c.wave;
  }
}

TEST(ROMTables, FrequencyUpHoldsOnlyHarmonicIPlusOne) {
  MipMap m;
  m.createMipMap(eROMTable_FrequencyUp);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(presentHarmonics(m, i, 24), std::set<int>{i + 1}) << i;
}

// Level 0 tapers harmonic k by 1 - (k/1024)^2; undo it to compare recipe amplitudes.
double recipeAmplitude(const MipMap& m, int w, int k) {
  const double r = k / 1024.0;
  return harmonic(m, 0, w, k) / (1 - r * r);
}

TEST(ROMTables, AmplitudeRatiosFollowTheRecipes) {
  MipMap m;
  m.createMipMap(eROMTable_SawSquare);
  EXPECT_NEAR(recipeAmplitude(m, 0, 5) / recipeAmplitude(m, 0, 1), 1.0 / 5, 2e-3);   // saw 1/k
  EXPECT_NEAR(recipeAmplitude(m, 1, 5) / recipeAmplitude(m, 1, 1), 1.0 / 5, 2e-3);   // square 1/k
  m.createMipMap(eROMTable_SquareTri);
  EXPECT_NEAR(recipeAmplitude(m, 63, 3) / recipeAmplitude(m, 63, 1), 1.0 / 9, 2e-3);  // triangle 1/k^2
  m.createMipMap(eROMTable_DrawbarMixed);
  // Wave 4: 16' and 8' full, the rest drawn half-way.
  EXPECT_NEAR(recipeAmplitude(m, 4, 2) / recipeAmplitude(m, 4, 1), 1.0, 2e-3);
  EXPECT_NEAR(recipeAmplitude(m, 4, 3) / recipeAmplitude(m, 4, 1), 0.5, 2e-3);
  EXPECT_NEAR(recipeAmplitude(m, 4, 6) / recipeAmplitude(m, 4, 1), 0.5, 2e-3);
  m.createMipMap(eROMTable_DrawbarFull);
  EXPECT_NEAR(recipeAmplitude(m, 4, 6) / recipeAmplitude(m, 4, 1), 1.0, 2e-3);
  m.createMipMap(eROMTable_PhasedSaw);
  // The phase shifts leave every wave a 1/j spectrum.
  for (int w : {0, 21, 63}) EXPECT_NEAR(recipeAmplitude(m, w, 7) / recipeAmplitude(m, w, 1), 1.0 / 7, 2e-3) << w;
}

// Phase of harmonic k in wave w of level 0: the phi of sin(k x + phi).
double harmonicPhase(const MipMap& m, int w, int k) {
  double re = 0, im = 0;
  for (int n = 0; n < kN; ++n) {
    const double v = m.getSample(0, static_cast<unsigned>(w), static_cast<unsigned>(n));
    const double x = 2 * std::numbers::pi * k * n / kN;
    re += v * std::cos(x);
    im += v * std::sin(x);
  }
  return std::atan2(re, im);
}

// Phased Saw wave i shifts harmonic j by (j - 1) i pi / 64 against wave 0 (the fundamental stays).
TEST(ROMTables, PhasedSawShiftsEachHarmonicByItsOwnPhase) {
  MipMap m;
  m.createMipMap(eROMTable_PhasedSaw);
  for (int i : {1, 21, 40, 63}) {
    for (int j = 1; j <= 32; ++j) {
      const double want = (j - 1) * i * std::numbers::pi / 64;
      const double got = harmonicPhase(m, i, j) - harmonicPhase(m, 0, j);
      EXPECT_NEAR(std::remainder(got - want, 2 * std::numbers::pi), 0.0, 2e-3) << "wave " << i << " harmonic " << j;
    }
  }
}

// The waves between the ends of Saw-Tri and Square-Tri hold the spectra of their recipes: the peak
// (Saw-Tri) or the corner (Square-Tri) at d = 512 i / 63 samples.
TEST(ROMTables, SawTriAndSquareTriIntermediateWavesFollowTheirRecipes) {
  auto sawTri = [](int i) {
    std::vector<double> w(kN);
    const double d = (i * 512) / 63.0;
    for (int j = 0; j < 1024; ++j) {
      const double e = d > j ? j / d : 1.0 - (j - d) / (1024.0 - d);
      w[j] = e;
      w[2047 - j] = -e;
    }
    return w;
  };
  auto squareTri = [](int i) {
    std::vector<double> w(kN);
    const double d = (i * 512) / 63.0;
    for (int j = 0; j < 512; ++j) {
      const double e = d > j ? j / d : 1.0;
      w[j] = w[1023 - j] = e;
      w[1024 + j] = w[2047 - j] = -e;
    }
    return w;
  };
  const struct {
    unsigned id;
    std::vector<double> (*recipe)(int);
  } tables[] = {{eROMTable_SawTri, +sawTri}, {eROMTable_SquareTri, +squareTri}};
  MipMap m;
  for (const auto& t : tables) {
    m.createMipMap(t.id);
    for (int i : {1, 8, 21, 42, 62}) {
      const auto r = t.recipe(i);
      const double r1 = testsupport::toneAmplitude(r.data(), kN, 1, kN), m1 = recipeAmplitude(m, i, 1);
      for (int k = 2; k <= 24; ++k) {
        const double want = testsupport::toneAmplitude(r.data(), kN, k, kN) / r1;
        EXPECT_NEAR(recipeAmplitude(m, i, k) / m1, want, 3e-3) << t.id << " wave " << i << " harmonic " << k;
      }
    }
  }
}

TEST(ROMTables, MorphEndPointsAreTheirShapes) {
  MipMap m, ref;
  std::vector<double> shape(kN);
  // Saw-Tri wave 63 and Square-Tri wave 63 are the triangle of the Tri table.
  ref.createMipMap(eROMTable_Tri);
  for (unsigned id : {eROMTable_SawTri, eROMTable_SquareTri}) {
    m.createMipMap(id);
    double d = 0;
    for (unsigned n = 0; n < kN; ++n) d = std::max(d, std::fabs(double{m.getSample(0, 63, n)} - ref.getSample(0, 0, n)));
    EXPECT_LT(d, 5e-3) << id;
  }
  // Square-Tri wave 0 is the square of Saw-Square; Saw-Tri wave 0 a falling saw.
  ref.createMipMap(eROMTable_SawSquare);
  m.createMipMap(eROMTable_SquareTri);
  double d = 0;
  for (unsigned n = 0; n < kN; ++n) d = std::max(d, std::fabs(double{m.getSample(0, 0, n)} - ref.getSample(0, 1, n)));
  EXPECT_LT(d, 2e-3);
  m.createMipMap(eROMTable_SawTri);
  EXPECT_GT(m.getSample(0, 0, 100), m.getSample(0, 0, 900));  // falling through the cycle
  EXPECT_NEAR(recipeAmplitude(m, 0, 9) / recipeAmplitude(m, 0, 1), 1.0 / 9, 5e-3);
}

TEST(ROMTables, OctavesLoseTheirTopOctaveFromLevelThree) {
  MipMap m;
  m.createMipMap(eROMTable_Octaves);
  EXPECT_GT(harmonic(m, 2, 7, 128), 0.01);
  EXPECT_LT(harmonic(m, 3, 7, 128), 1e-3);
  EXPECT_GT(harmonic(m, 3, 7, 64), 0.01);
}

TEST(ROMTables, IdsPastTheBuiltInTablesBuildNothing) {
  MipMap m;
  m.createMipMap(eROMTable_Odd);
  const float before = m.getSample(0, 15, 77);
  for (unsigned id : {38u, 1000u, 65530u}) {
    m.createMipMap(id);
    EXPECT_EQ(m.getNumWaves(), 16);
    EXPECT_EQ(m.getSample(0, 15, 77), before);
    EXPECT_TRUE(m.isReady());
  }
}

// ---- wave data files ----

class ResourceFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir("velkaris_rom_") + "/";
  }
  void TearDown() override {
    for (const auto& f : written_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }

  // Writes whole waves, wave w a sine of harmonic harmonicOf(w), then `extra` bytes of a partial wave.
  void writeFile(const char* name, int waves, int extra, int (*harmonicOf)(int)) {
    std::vector<unsigned char> bytes;
    for (int w = 0; w < waves; ++w) {
      for (int n = 0; n < kN; ++n) {
        const auto v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * harmonicOf(w) * n / kN)));
        bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) & 0xff));
        bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8));
      }
    }
    for (int i = 0; i < extra; ++i) bytes.push_back(static_cast<unsigned char>(i % 2 ? 0x40 : 0x00));
    const std::string path = dir_ + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    written_.push_back(path);
  }

  std::string dir_;
  std::vector<std::string> written_;
};

TEST_F(ResourceFolder, ThreeWavesAndAPartialGiveThreeWavesInFileOrder) {
  writeFile("geesh.bin", 3, 100, [](int w) { return w + 1; });
  MipMap m;
  ASSERT_TRUE(resources::setResourceFolder(m, dir_));
  m.createMipMap(eROMTable_Geesh);
  EXPECT_TRUE(m.isReady());
  EXPECT_EQ(m.getTableId(), 32);
  ASSERT_EQ(m.getNumWaves(), 3);
  for (int w = 0; w < 3; ++w) EXPECT_EQ(presentHarmonics(m, w, 8), std::set<int>{w + 1}) << w;
}

TEST_F(ResourceFolder, SeventyWavesAreCutToSixtyFour) {
  writeFile("dw8000.bin", 70, 0, [](int w) { return w + 1; });
  MipMap m;
  ASSERT_TRUE(resources::setResourceFolder(m, dir_));
  m.createMipMap(eROMTable_DW8000);
  ASSERT_EQ(m.getNumWaves(), 64);
  EXPECT_EQ(presentHarmonics(m, 63, 70), std::set<int>{64});
}

TEST_F(ResourceFolder, HundredBytesGiveOneZeroPaddedWave) {
  writeFile("ladies.bin", 0, 100, nullptr);
  MipMap m;
  ASSERT_TRUE(resources::setResourceFolder(m, dir_));
  m.createMipMap(eROMTable_Saw);
  m.createMipMap(eROMTable_LadiesAndGentlemen);
  ASSERT_EQ(m.getNumWaves(), 1);
  // Fifty samples of 0x4000 then silence: a short positive pulse, so the wave differs from the
  // saw that was there before and its mean over the cycle is positive.
  double sum = 0;
  for (unsigned n = 0; n < kN; ++n) sum += m.getSample(0, 0, n);
  EXPECT_GT(sum, 0.0);
  double* loaded = m.loadWaveFromResources("WAVE_LADIES", "WAV");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded[0], 0.5);  // 0x4000 / 32768
  EXPECT_EQ(loaded[49], 0.5);
  for (int n = 50; n < kN; ++n) ASSERT_EQ(loaded[n], 0.0) << n;
  delete[] loaded;
}

TEST_F(ResourceFolder, MissingFileKeepsThePreviousTable) {
  MipMap m;
  ASSERT_TRUE(resources::setResourceFolder(m, dir_));
  m.createMipMap(eROMTable_Odd);
  std::vector<float> before(kN);
  for (unsigned n = 0; n < kN; ++n) before[n] = m.getSample(0, 9, n);
  m.createMipMap(eROMTable_Geesh);
  EXPECT_TRUE(m.isReady());
  EXPECT_EQ(m.getTableId(), 32);  // the new id, playing the old waves
  EXPECT_EQ(m.getNumWaves(), 16);
  for (unsigned n = 0; n < kN; ++n) ASSERT_EQ(m.getSample(0, 9, n), before[n]) << n;
  EXPECT_EQ(m.loadWaveFromResources("WAVE_GEESH", "WAV"), nullptr);
  EXPECT_EQ(m.loadWaveFromResources("WAVE_NOT_THERE", "WAV"), nullptr);
  EXPECT_EQ(m.loadWaveFromResources(nullptr, "WAV"), nullptr);
}

// The bundle's files are read into memory at construction, so a rebuild (which may run on the
// audio thread) reads no disk: the preloaded data builds the table even after the file is gone,
// while files of other folders are still read from disk.
TEST_F(ResourceFolder, PreloadedFilesBuildFromMemory) {
  writeFile("td_teh.bin", 5, 0, [](int w) { return w + 2; });
  resources::preloadWaveData(dir_);
  ASSERT_EQ(std::remove((dir_ + "td_teh.bin").c_str()), 0);
  MipMap m;
  ASSERT_TRUE(resources::setResourceFolder(m, dir_));
  m.createMipMap(eROMTable_TDTeh);
  ASSERT_EQ(m.getNumWaves(), 5);
  for (int w = 0; w < 5; ++w) EXPECT_EQ(presentHarmonics(m, w, 8), std::set<int>{w + 2}) << w;

  // A table of another folder is not served from the preloaded data.
  const std::string other = testsupport::makeTempDir("other_res");
  MipMap o;
  ASSERT_TRUE(resources::setResourceFolder(o, other));
  o.createMipMap(eROMTable_Odd);
  o.createMipMap(eROMTable_TDTeh);
  EXPECT_EQ(o.getNumWaves(), 16);  // missing there: the previous table stays
  rmdir(other.c_str());
}

TEST_F(ResourceFolder, OverLongFolderCountsAsMissing) {
  writeFile("pianet.bin", 2, 0, [](int w) { return w + 1; });
  MipMap m;
  m.createMipMap(eROMTable_Saw);
  // The same folder spelled with enough "./" to overflow the field.
  std::string longFolder = dir_;
  while (longFolder.size() < 1100) longFolder += "./";
  EXPECT_FALSE(resources::setResourceFolder(m, longFolder));
  EXPECT_EQ(m.resourceFolder[0], '\0');
  m.createMipMap(eROMTable_Pianet);
  EXPECT_EQ(m.getNumWaves(), 1);  // still the saw

  // A folder that fills the field exactly but is not terminated is refused by the reader too.
  std::memset(m.resourceFolder, 'a', sizeof m.resourceFolder);
  EXPECT_EQ(m.loadWaveFromResources("WAVE_PIANET", "WAV"), nullptr);

  // Without the trailing '/' the helper adds it.
  std::string noSlash = dir_.substr(0, dir_.size() - 1);
  ASSERT_TRUE(resources::setResourceFolder(m, noSlash));
  EXPECT_EQ(std::string(m.resourceFolder), dir_);
  m.createMipMap(eROMTable_Pianet);
  EXPECT_EQ(m.getNumWaves(), 2);
}

struct BundleCase {
  unsigned id;
  int waves;
};

TEST(ROMTables, EveryFileTableBuildsFromTheBundle) {
  const BundleCase cases[] = {{11, 16}, {22, 64}, {23, 32}, {24, 32}, {25, 32}, {26, 64},
                              {27, 64}, {28, 64}, {29, 64}, {30, 64}, {31, 64}, {32, 32},
                              {33, 32}, {34, 64}, {35, 64}, {36, 64}, {37, 8}};
  MipMap m;
  ASSERT_TRUE(resources::setResourceFolder(m, VELKARIS_BUNDLE_RESOURCES));
  for (const auto& c : cases) {
    m.createMipMap(eROMTable_Saw);
    m.createMipMap(c.id);
    EXPECT_EQ(m.getNumWaves(), c.waves) << c.id;
    for (int w = 0; w < c.waves; ++w) EXPECT_GT(harmonic(m, 0, w, 1), 1e-3) << c.id << " wave " << w;
  }
}

TEST(ResourceFolderHelper, FindsResourcesBesideTheModuleFolder) {
  char* exe = realpath("/proc/self/exe", nullptr);
  ASSERT_NE(exe, nullptr);
  std::string dir = exe;
  std::free(exe);
  dir = dir.substr(0, dir.rfind('/'));
  // The tests link the core statically, so the module is the test program itself.
  EXPECT_EQ(resources::moduleResourceFolder(), dir + "/../Resources/");
}

}  // namespace
