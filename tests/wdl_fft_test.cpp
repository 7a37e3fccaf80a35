// The real FFT stand-in against a naive DFT: layout (harmonic k at its permuted position, DC and
// Nyquist sharing position 0) and scaling ((0, -a) comes back as 2a*sin).
#include "wdl/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
constexpr int N = 2048;
const double kTwoPi = 6.283185307179586;

std::vector<float> noise(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> x(N);
  for (auto& v : x) v = d(rng);
  return x;
}

TEST(WdlFft, ForwardMatchesNaiveDft) {
  WDL_fft_init();
  auto x = noise(1);
  x[0] += 0.5f;  // some DC
  std::vector<float> buf = x;
  WDL_real_fft(buf.data(), N, 0);
  double sumAbs = 0;
  for (float v : x) sumAbs += std::fabs(v);
  const double tol = 2e-6 * sumAbs;
  for (int k = 0; k <= N / 2; ++k) {
    double re = 0, im = 0;
    for (int n = 0; n < N; ++n) {
      const double a = kTwoPi * ((static_cast<long>(k) * n) % N) / N;
      re += x[n] * std::cos(a);
      im -= x[n] * std::sin(a);
    }
    if (k == 0) {
      EXPECT_NEAR(buf[0], re, tol) << "DC in the real slot of position 0";
    } else if (k == N / 2) {
      EXPECT_NEAR(buf[1], re, tol) << "Nyquist in the imaginary slot of position 0";
    } else {
      const int p = WDL_fft_permute(N / 2, k);
      ASSERT_GE(p, 1);
      ASSERT_LT(p, N / 2);
      EXPECT_NEAR(buf[2 * p], re, tol) << k;
      EXPECT_NEAR(buf[2 * p + 1], im, tol) << k;
    }
  }
}

TEST(WdlFft, InverseGivesTwiceTheAmplitude) {
  const struct {
    int k;
    float re, im;
  } cases[] = {{1, 0.0f, -0.25f}, {3, 0.5f, 0.0f}, {1023, 0.0f, -1.0f}, {700, 0.3f, 0.4f}};
  for (const auto& tc : cases) {
    std::vector<float> buf(N, 0.0f);
    const int p = WDL_fft_permute(N / 2, tc.k);
    buf[2 * p] = tc.re;
    buf[2 * p + 1] = tc.im;
    WDL_real_fft(buf.data(), N, 1);
    for (int n = 0; n < N; n += 7) {
      const double a = kTwoPi * ((static_cast<long>(tc.k) * n) % N) / N;
      // (re, im) * e^{ia}, doubled: 2re*cos(a) - 2im*sin(a); (0, -a) gives 2a*sin.
      const double want = 2.0 * tc.re * std::cos(a) - 2.0 * tc.im * std::sin(a);
      ASSERT_NEAR(buf[n], want, 1e-5) << "k " << tc.k << " n " << n;
    }
  }
  // DC and Nyquist are taken once, not doubled.
  std::vector<float> buf(N, 0.0f);
  buf[0] = 0.75f;
  buf[1] = 0.25f;
  WDL_real_fft(buf.data(), N, 1);
  for (int n = 0; n < 8; ++n) EXPECT_NEAR(buf[n], 0.75 + ((n & 1) ? -0.25 : 0.25), 1e-6);
}

TEST(WdlFft, RoundTripScalesByLength) {
  auto x = noise(2);
  std::vector<float> buf = x;
  WDL_real_fft(buf.data(), N, 0);
  WDL_real_fft(buf.data(), N, 1);
  for (int n = 0; n < N; ++n) ASSERT_NEAR(buf[n], x[n] * N, 2e-3) << n;
  // Other lengths are not supported and leave the data alone.
  std::vector<float> small(1024, 1.0f);
  WDL_real_fft(small.data(), 1024, 0);
  EXPECT_EQ(small[5], 1.0f);
}

}  // namespace
