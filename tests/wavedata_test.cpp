// The generated wave data files in the built bundle: names, sizes, and that every wave is a
// usable single cycle (not silent, no DC, a fundamental, and tables that really move).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/measure.h"

namespace {

struct FileCase {
  const char* name;
  int waves;
};

const FileCase kFiles[] = {
    {"dw8000.bin", 16},   {"dw6000.bin", 8},    {"apiano.bin", 64},   {"pianet.bin", 32},
    {"slap_low.bin", 32}, {"slap_hi.bin", 32},  {"repwm.bin", 64},    {"resonance.bin", 64},
    {"rectreso.bin", 64}, {"fm_mp4.bin", 64},   {"fmtshift.bin", 64}, {"a_o_e.bin", 64},
    {"geesh.bin", 32},    {"td_teh.bin", 32},   {"texture1.bin", 64}, {"texture2.bin", 64},
    {"ladies.bin", 64},
};

std::vector<double> readWaves(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))) / 32768.0;
  }
  return out;
}

double harmonicMagnitude(const double* w, int k) { return testsupport::toneAmplitude(w, 2048, k, 2048); }

class WaveDataFile : public testing::TestWithParam<FileCase> {};

TEST_P(WaveDataFile, HoldsWholeUsableWaves) {
  const FileCase& f = GetParam();
  const std::string path = std::string(VELKARIS_BUNDLE_RESOURCES) + f.name;
  std::ifstream probe(path, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(probe) << path;
  EXPECT_EQ(static_cast<int64_t>(probe.tellg()), int64_t{f.waves} * 4096);

  const std::vector<double> data = readWaves(path);
  ASSERT_EQ(data.size(), static_cast<size_t>(f.waves) * 2048);
  double maxDifference = 0;
  for (int w = 0; w < f.waves; ++w) {
    SCOPED_TRACE(w);
    const double* wave = data.data() + w * 2048;
    double peak = 0, sum = 0, sumSquares = 0;
    for (int n = 0; n < 2048; ++n) {
      peak = std::max(peak, std::fabs(wave[n]));
      sum += wave[n];
      sumSquares += wave[n] * wave[n];
    }
    EXPECT_NEAR(peak, 0.9, 0.001);                    // scaled to a common peak
    EXPECT_LT(std::fabs(sum / 2048), 1e-3 * peak);    // no DC offset
    EXPECT_GT(std::sqrt(sumSquares / 2048), 0.1);     // not a lone spike
    if (w > 0) {
      double d = 0;
      for (int n = 0; n < 2048; ++n) d = std::max(d, std::fabs(wave[n] - wave[n - 2048]));
      maxDifference = std::max(maxDifference, d);
    }
    // The fundamental is present, so the table plays at the note's pitch.
    EXPECT_GT(harmonicMagnitude(wave, 1), 0.005);
  }
  if (f.waves > 1) {
    EXPECT_GT(maxDifference, 0.05) << "the waves of the table do not change";
  }
}

INSTANTIATE_TEST_SUITE_P(Bundle, WaveDataFile, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
