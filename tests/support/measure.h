#pragma once
// Sound for tests: test signals, and the amplitude of one frequency in a stretch of signal by a
// single DFT bin.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testsupport {

// n samples of a sine at hz, sampled at fs, starting at phase 0.
inline std::vector<double> sineSignal(size_t n, double hz, double fs, double amp = 1.0) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / fs);
  return v;
}

// Amplitude of the sinusoid at freq Hz in x[0, n), rectangular window: exact when n holds whole
// periods of freq.
inline double toneAmplitude(const double* x, size_t n, double freq, double fs) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double ph = 2 * std::numbers::pi * freq * static_cast<double>(i) / fs;
    re += x[i] * std::cos(ph);
    im += x[i] * std::sin(ph);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

// Amplitude of the component at freq Hz in x[0, n), Hann window, so neighbours leak little.
inline double hannAmplitude(const double* x, size_t n, double freq, double fs) {
  double re = 0, im = 0, wsum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    const double ph = 2 * std::numbers::pi * freq * static_cast<double>(i) / fs;
    re += w * x[i] * std::cos(ph);
    im -= w * x[i] * std::sin(ph);
    wsum += w;
  }
  return 2.0 * std::hypot(re, im) / wsum;
}

}  // namespace testsupport
