// velkaris_wavedata: writes the seventeen wave data files of the built-in resynthesis tables.
//
//   velkaris_wavedata <output folder>
//
// Format: raw signed 16-bit little-endian samples, single-cycle waves of 2048 samples back to back,
// no header. Every wave is made here from a recipe of our own (additive spectra, formant models,
// FM, seeded noise spectra); each wave is freed of DC and scaled to a peak of 0.9 of full scale.
// The mip-map normalises each wave again, so only the shape of a wave matters, not its level.
// Output is deterministic: the noise comes from our own seeded generator, not from <random>.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 2048;
constexpr int kMaxHarmonic = 1023;
constexpr double kPi = 3.141592653589793;

// A wave as harmonic amplitudes and phases: component k is amp[k] * sin(k*x + phase[k]).
struct Spectrum {
  std::array<double, kMaxHarmonic + 1> amp{};
  std::array<double, kMaxHarmonic + 1> phase{};
};

// xorshift32: small, seeded, the same on every platform.
class Noise {
 public:
  explicit Noise(uint32_t seed) : s_(seed ? seed : 1u) {}
  double uniform() {  // [0, 1)
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return (s_ >> 8) * (1.0 / 16777216.0);
  }
  double phase() { return uniform() * 2 * kPi; }

 private:
  uint32_t s_;
};

class Synthesizer {
 public:
  Synthesizer() {
    in_ = fftw_alloc_complex(kSize / 2 + 1);
    out_ = fftw_alloc_real(kSize);
    plan_ = fftw_plan_dft_c2r_1d(kSize, in_, out_, FFTW_ESTIMATE);
  }
  ~Synthesizer() {
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  // a*sin(kx + p) = Re(-i a e^{ip} e^{ikx}); the c2r transform doubles bins 1..1023.
  void render(const Spectrum& s, double* wave) {
    for (int k = 0; k <= kSize / 2; ++k) in_[k][0] = in_[k][1] = 0;
    for (int k = 1; k <= kMaxHarmonic; ++k) {
      in_[k][0] = 0.5 * s.amp[k] * std::sin(s.phase[k]);
      in_[k][1] = -0.5 * s.amp[k] * std::cos(s.phase[k]);
    }
    fftw_execute(plan_);
    std::copy(out_, out_ + kSize, wave);
  }

 private:
  fftw_complex* in_;
  double* out_;
  fftw_plan plan_;
};

// Magnitude and phase of a two-pole resonance at frequency f (centre fc, quality q), 1 at DC.
std::pair<double, double> resonator(double f, double fc, double q) {
  const double r = f / fc;
  const double re = 1 - r * r, im = r / q;
  return {1.0 / std::hypot(re, im), -std::atan2(im, re)};
}

// One frame of a source-filter voice model: a glottal source falling 6 dB per octave (after lip
// radiation) through three cascaded formant resonators, plus a band of noise harmonics for
// fricatives and bursts. f0 maps the formant frequencies (Hz) onto harmonics.
struct Frame {
  double f1, f2, f3;  // formant frequencies, Hz
  double voice;       // level of the voiced part
  double noiseLo, noiseHi, noise;  // noise band in Hz and its level
};

Frame mix(const Frame& a, const Frame& b, double t) {
  auto geo = [t](double x, double y) { return x * std::pow(y / x, t); };
  return {geo(a.f1, b.f1), geo(a.f2, b.f2), geo(a.f3, b.f3), a.voice + (b.voice - a.voice) * t,
          a.noiseLo + (b.noiseLo - a.noiseLo) * t, a.noiseHi + (b.noiseHi - a.noiseHi) * t,
          a.noise + (b.noise - a.noise) * t};
}

// Voiced harmonics keep fixed phases (voicePhase) so a morph moves smoothly; noise harmonics take
// fresh random phases and levels from rng on every wave.
Spectrum voiceFrame(const Frame& fr, double f0, const Spectrum& voicePhase, Noise& rng) {
  Spectrum s;
  const int top = std::min(kMaxHarmonic, static_cast<int>(8000 / f0));
  double voicedPeak = 0, noisePeak = 0;
  std::vector<double> voiced(top + 1, 0.0), noisy(top + 1, 0.0);
  for (int k = 1; k <= top; ++k) {
    const double f = k * f0;
    double g = 1.0 / k;
    g *= resonator(f, fr.f1, fr.f1 / 80).first;
    g *= resonator(f, fr.f2, fr.f2 / 100).first;
    g *= resonator(f, fr.f3, fr.f3 / 150).first;
    voiced[k] = g;
    voicedPeak = std::max(voicedPeak, g);
    if (f >= fr.noiseLo && f <= fr.noiseHi) {
      noisy[k] = 0.5 + rng.uniform();
      noisePeak = std::max(noisePeak, noisy[k]);
    }
  }
  for (int k = 1; k <= top; ++k) {
    const double v = voicedPeak > 0 ? fr.voice * voiced[k] / voicedPeak : 0;
    const double n = noisePeak > 0 ? fr.noise * noisy[k] / noisePeak : 0;
    // The noise partial shares the harmonic with the voiced one; add them as phasors.
    const double np = rng.phase();
    const double re = v * std::cos(voicePhase.phase[k]) + n * std::cos(np);
    const double im = v * std::sin(voicePhase.phase[k]) + n * std::sin(np);
    s.amp[k] = std::hypot(re, im);
    s.phase[k] = std::atan2(im, re);
  }
  return s;
}

Spectrum randomPhases(uint32_t seed) {
  Spectrum s;
  Noise rng(seed);
  for (int k = 1; k <= kMaxHarmonic; ++k) s.phase[k] = rng.phase();
  return s;
}

// A frame sequence: targets at given wave positions, linear morph between them.
struct Target {
  int at;
  Frame frame;
};

Frame along(const std::vector<Target>& path, int i) {
  for (size_t j = 1; j < path.size(); ++j) {
    if (i <= path[j].at) {
      const int span = path[j].at - path[j - 1].at;
      const double t = span > 0 ? double(i - path[j - 1].at) / span : 1.0;
      return mix(path[j - 1].frame, path[j].frame, std::clamp(t, 0.0, 1.0));
    }
  }
  return path.back().frame;
}

// Vowel formants (Hz) from the classic measurements of American English vowels (men's averages
// unless noted); voiced, no noise.
constexpr Frame vowel(double f1, double f2, double f3) { return {f1, f2, f3, 1, 0, 0, 0}; }
constexpr Frame kA = vowel(730, 1090, 2440);    // "father"
constexpr Frame kO = vowel(570, 840, 2410);     // "law"
constexpr Frame kE = vowel(530, 1840, 2480);    // "bed"
constexpr Frame kI = vowel(270, 2290, 3010);    // "beet"
constexpr Frame kSchwa = vowel(500, 1500, 2500);
constexpr Frame kEF = vowel(610, 2330, 2990);   // "bed", women's average
constexpr Frame kIF = vowel(310, 2790, 3310);   // "beet", women's average

// Additive helpers.
Spectrum sawSpectrum(int top) {
  Spectrum s;
  for (int k = 1; k <= top; ++k) s.amp[k] = 1.0 / k;
  return s;
}

Spectrum squareSpectrum(int top) {
  Spectrum s;
  for (int k = 1; k <= top; k += 2) s.amp[k] = 1.0 / k;
  return s;
}

// Centred pulse of duty p: its Fourier series, cos terms written as shifted sines.
Spectrum pulseSpectrum(double p, int top) {
  Spectrum s;
  for (int k = 1; k <= top; ++k) {
    const double a = 2.0 / (kPi * k) * std::sin(kPi * k * p);
    s.amp[k] = std::fabs(a);
    s.phase[k] = kPi / 2 + (a < 0 ? kPi : 0);
  }
  return s;
}

// Damped harmonic string: pluck/hammer position comb, 1/k^tilt roll-off, decay growing with k.
Spectrum decayingString(double t, double position, double tilt, double decay0, double decayK,
                        double exponent, int top, const Spectrum& phases) {
  Spectrum s;
  for (int k = 1; k <= top; ++k) {
    const double comb = 0.08 + std::fabs(std::sin(kPi * k * position));
    s.amp[k] = comb * std::pow(k, -tilt) * std::exp(-t * (decay0 + decayK * std::pow(k - 1, exponent)));
    s.phase[k] = phases.phase[k];
  }
  return s;
}

using Recipe = std::function<void(int wave, Synthesizer& syn, double* out)>;

struct File {
  const char* name;
  int waves;
  Recipe recipe;
};

void renderSpectrum(Synthesizer& syn, const Spectrum& s, double* out) { syn.render(s, out); }

// The sixteen timbres of the DW-8000 table and the eight of DW-6000: the classic palette of a
// digital-wave synthesizer of the eighties, each an additive recipe of a few lines.
Spectrum paletteWave(int which) {
  Spectrum s;
  auto set = [&s](std::initializer_list<std::pair<int, double>> parts) {
    for (auto [k, a] : parts) s.amp[k] = a;
  };
  switch (which) {
    case 0: return sawSpectrum(200);                            // saw
    case 1: return squareSpectrum(200);                         // square
    case 2: return pulseSpectrum(0.25, 200);                    // pulse 25 %
    case 3: return pulseSpectrum(0.125, 200);                   // pulse 12.5 %
    case 4:                                                     // soft triangle-like, odd 1/k^2
      for (int k = 1; k <= 63; k += 2) s.amp[k] = 1.0 / (k * k), s.phase[k] = ((k / 2) % 2) ? kPi : 0;
      return s;
    case 5: set({{1, 1}, {2, 0.8}, {3, 0.6}, {4, 0.5}}); return s;  // organ 16'+8'+5 1/3'+4'
    case 6:                                                     // full organ: every drawbar out
      set({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 0.9}, {8, 0.8}, {10, 0.7}, {12, 0.6}, {16, 0.5}});
      return s;
    case 7:                                                     // brass: broad peak near h4
      for (int k = 1; k <= 40; ++k) s.amp[k] = std::pow(k, -0.7) * resonator(k, 4, 1.5).first;
      return s;
    case 8:                                                     // strings: saw with bow comb
      for (int k = 1; k <= 120; ++k) s.amp[k] = (0.3 + std::fabs(std::sin(kPi * k / 8.3))) / k;
      return s;
    case 9: set({{1, 1}, {2, 0.25}, {3, 0.08}, {7, 0.12}, {14, 0.1}, {15, 0.05}}); return s;  // e.piano tine
    case 10:                                                    // clavinet: bright narrow pulse
      s = pulseSpectrum(0.08, 160);
      for (int k = 1; k <= 160; ++k) s.amp[k] *= 1 + resonator(k, 9, 3).first * 0.5;
      return s;
    case 11: set({{1, 1}, {2, 0.5}, {3, 0.2}, {5, 0.45}, {7, 0.3}, {9, 0.25}, {12, 0.12}}); return s;  // bell
    case 12: {                                                  // vox "ah" at 110 Hz
      Noise rng(12);
      return voiceFrame(kA, 110, randomPhases(1212), rng);
    }
    case 13:                                                    // hollow: odd harmonics, bright
      for (int k = 1; k <= 99; k += 2) s.amp[k] = k < 5 ? 0.3 : 1.0 / std::sqrt(k);
      return s;
    case 14:                                                    // buzz: 1/sqrt(k) to 64
      for (int k = 1; k <= 64; ++k) s.amp[k] = 1.0 / std::sqrt(k);
      return s;
    default: set({{1, 1}, {8, 0.6}, {9, 0.2}}); return s;       // digital bell: sine and 8th
  }
}

const std::vector<File>& files() {
  static const std::vector<File> list = {
      // DW-8000: the sixteen palette timbres above, in order.
      {"dw8000.bin", 16, [](int i, Synthesizer& syn, double* out) { renderSpectrum(syn, paletteWave(i), out); }},
      // DW-6000: eight of them: saw, square, 25 % pulse, organ, brass, strings, e.piano, bell.
      {"dw6000.bin", 8,
       [](int i, Synthesizer& syn, double* out) {
         static const int pick[8] = {0, 1, 2, 5, 7, 8, 9, 11};
         renderSpectrum(syn, paletteWave(pick[i]), out);
       }},
      // Acoustic Piano: a hammered string over time, struck at 1/7.5 of its length; upper
      // harmonics die away much faster than the fundamental (t = 0 .. 3 over the 64 waves).
      {"apiano.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(22);
         renderSpectrum(syn, decayingString(3.0 * i / 63, 1 / 7.5, 1.0, 0.2, 0.09, 1.3, 80, ph), out);
       }},
      // Pianet: a plucked reed: a strong fundamental, a persistent weak 2nd harmonic from the
      // asymmetric pickup, and a short bright attack that decays within the first waves.
      {"pianet.bin", 32,
       [](int i, Synthesizer& syn, double* out) {
         const double t = 3.0 * i / 31;
         Spectrum s;
         s.amp[1] = 1;
         s.amp[2] = 0.15 + 0.4 * std::exp(-1.5 * t);
         for (int k = 3; k <= 40; ++k) s.amp[k] = 0.7 / k * std::exp(-t * 0.8 * k);
         renderSpectrum(syn, s, out);
       }},
      // Slap Low: a slapped bass string, struck near 1/5: a bright burst that settles into a
      // round tone of its first few harmonics.
      {"slap_low.bin", 32,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(24);
         renderSpectrum(syn, decayingString(4.0 * i / 31, 1 / 5.0, 0.8, 0.1, 0.25, 1.1, 80, ph), out);
       }},
      // Slap High: the popped string: plucked near the bridge (1/12) with a metallic bump around
      // harmonics 6..16 that decays more slowly than in Slap Low.
      {"slap_hi.bin", 32,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(25);
         Spectrum s = decayingString(3.0 * i / 31, 1 / 12.0, 0.6, 0.1, 0.12, 1.0, 120, ph);
         for (int k = 1; k <= 120; ++k) s.amp[k] *= 1 + 2 * resonator(k, 10, 2).first * std::exp(-0.5 * 3.0 * i / 31);
         renderSpectrum(syn, s, out);
       }},
      // Re-PWM: a centred pulse whose width sweeps from 50 % down to 2 %.
      {"repwm.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         renderSpectrum(syn, pulseSpectrum(0.5 - 0.48 * i / 63, 512), out);
       }},
      // Resonance 1: a saw through a resonant two-pole low-pass (Q 10) whose cutoff sweeps
      // exponentially from harmonic 1.5 to harmonic 64.
      {"resonance.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         const double fc = 1.5 * std::pow(64 / 1.5, i / 63.0);
         Spectrum s;
         for (int k = 1; k <= 512; ++k) {
           auto [g, p] = resonator(k, fc, 10);
           s.amp[k] = g / k;
           s.phase[k] = p;
         }
         renderSpectrum(syn, s, out);
       }},
      // Resonance 2: the same sweep (Q 8, harmonic 2 to 96) over a square wave's odd harmonics.
      {"rectreso.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         const double fc = 2 * std::pow(48.0, i / 63.0);
         Spectrum s;
         for (int k = 1; k <= 511; k += 2) {
           auto [g, p] = resonator(k, fc, 8);
           s.amp[k] = g / k;
           s.phase[k] = p;
         }
         renderSpectrum(syn, s, out);
       }},
      // MP4 Cross Modulation: a sine carrier phase-modulated by a 4:1 modulator that is itself
      // modulated by the carrier's frequency; the index rises from 0 (a pure sine) to 4.
      {"fm_mp4.bin", 64,
       [](int i, Synthesizer&, double* out) {
         const double index = 4.0 * std::pow(i / 63.0, 1.5);
         for (int n = 0; n < kSize; ++n) {
           const double x = 2 * kPi * n / kSize;
           out[n] = std::sin(x + index * std::sin(4 * x + 0.25 * index * std::sin(x)));
         }
       }},
      // Formant Shift: a 110 Hz voice whose two formants (F2 = 2.6 x F1) move up together from
      // 250 Hz to 2.5 kHz.
      {"fmtshift.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(30);
         const double f1 = 250 * std::pow(10.0, i / 63.0);
         Noise rng(30);
         renderSpectrum(syn, voiceFrame({f1, 2.6 * f1, std::max(2.6 * f1 * 1.4, 2500.0), 1, 0, 0, 0}, 110, ph, rng), out);
       }},
      // A-O-E: a 110 Hz voice morphing through the vowels of "father", "law" and "bed".
      {"a_o_e.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(31);
         static const std::vector<Target> path = {{0, kA}, {4, kA}, {30, kO}, {34, kO}, {59, kE}, {63, kE}};
         Noise rng(31);
         renderSpectrum(syn, voiceFrame(along(path, i), 110, ph, rng), out);
       }},
      // Geesh: "gee" then "sh" at 130 Hz: the vowel of "beet" fading into a noise band of
      // 2 .. 6 kHz (fresh random phases on every wave), with a trace of voicing left at the end.
      {"geesh.bin", 32,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(32);
         static const std::vector<Target> path = {
             {0, {250, 1900, 2800, 1, 0, 0, 0}}, {4, kI}, {16, kI},
             {24, {270, 2290, 3010, 0.15, 2000, 6000, 1}}, {31, {270, 2290, 3010, 0.1, 2000, 6000, 1}}};
         Noise rng(3200u + i);
         renderSpectrum(syn, voiceFrame(along(path, i), 130, ph, rng), out);
       }},
      // TD 'Teh': a 200 Hz voice: the "t" burst (noise from 3 to 8 kHz over a weak voicing),
      // then the women's "bed" vowel with its second formant rising from the alveolar locus.
      {"td_teh.bin", 32,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(33);
         static const std::vector<Target> path = {
             {0, {400, 1800, 2900, 0.25, 3000, 8000, 1}}, {4, {450, 1800, 2900, 0.3, 3000, 8000, 0.6}},
             {10, {610, 1900, 2990, 1, 3000, 8000, 0}}, {20, kEF}, {31, kEF}};
         Noise rng(3300u + i);
         renderSpectrum(syn, voiceFrame(along(path, i), 200, ph, rng), out);
       }},
      // Texture 1: a dense 1/k^0.8 spectrum of 160 harmonics whose phases drift in small random
      // steps from wave to wave and whose levels swell under slow random modulations.
      {"texture1.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         static std::vector<Spectrum> waves = [] {
           std::vector<Spectrum> w(64);
           Noise rng(34);
           Spectrum s;
           std::array<double, 161> rate{}, offset{};
           for (int k = 1; k <= 160; ++k) {
             s.phase[k] = rng.phase();
             rate[k] = 0.02 + 0.1 * rng.uniform();
             offset[k] = rng.phase();
           }
           for (int j = 0; j < 64; ++j) {
             for (int k = 1; k <= 160; ++k) {
               s.phase[k] += (rng.uniform() - 0.5) * 0.8;
               s.amp[k] = std::pow(k, -0.8) * (1 + 0.7 * std::sin(offset[k] + rate[k] * 2 * kPi * j));
             }
             w[j] = s;
           }
           return w;
         }();
         renderSpectrum(syn, waves[i], out);
       }},
      // Texture 2: a weak fundamental under six clusters of partials whose centres wander over
      // harmonics 3 .. 120; every wave draws fresh random phases, so the table sounds grainy.
      {"texture2.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         Noise rng(35);
         double centre[6], speed[6], width[6];
         for (int c = 0; c < 6; ++c) {
           centre[c] = 3 + 117 * rng.uniform();
           speed[c] = 0.5 + 2 * rng.uniform();
           width[c] = 1 + 4 * rng.uniform();
         }
         Noise waveRng(3500u + i);
         Spectrum s;
         s.amp[1] = 0.3;
         for (int c = 0; c < 6; ++c) {
           const double at = 3 + std::fmod(centre[c] - 3 + speed[c] * i, 117.0);
           for (int k = 2; k <= 128; ++k) {
             const double d = (k - at) / width[c];
             s.amp[k] += std::exp(-d * d) * (0.5 + waveRng.uniform()) / std::sqrt(at);
           }
         }
         for (int k = 1; k <= 128; ++k) s.phase[k] = waveRng.phase();
         renderSpectrum(syn, s, out);
       }},
      // Ladies & Gentlemen: the phrase spoken at 120 Hz as a path of formant targets:
      // l-ei-d-i-z  a-n-d  dzh-e-n-t-l-m-e-n, with noise bands for the fricatives.
      {"ladies.bin", 64,
       [](int i, Synthesizer& syn, double* out) {
         static const Spectrum ph = randomPhases(36);
         static const std::vector<Target> path = {
             {0, {360, 1300, 2700, 1, 0, 0, 0}},                 // l
             {4, vowel(530, 1840, 2480)},                        // e(i)
             {8, kI},                                            // i
             {10, {300, 1800, 2600, 0.5, 0, 0, 0}},              // d
             {13, kI},                                           // i
             {17, {270, 2000, 3000, 0.3, 4000, 8000, 1}},        // z
             {21, kSchwa},                                       // a
             {24, {250, 1100, 2500, 0.6, 0, 0, 0}},              // n
             {28, {280, 1900, 2600, 0.3, 2000, 5000, 1}},        // dzh
             {32, kE},                                           // e
             {35, {250, 1100, 2500, 0.6, 0, 0, 0}},              // n
             {37, {400, 1800, 2900, 0.15, 3000, 8000, 0.8}},     // t
             {40, {360, 1300, 2700, 1, 0, 0, 0}},                // l
             {44, {250, 1000, 2300, 0.6, 0, 0, 0}},              // m
             {50, kE},                                           // e
             {56, {250, 1100, 2500, 0.6, 0, 0, 0}},              // n
             {63, {250, 1100, 2500, 0.4, 0, 0, 0}}};
         Noise rng(3600u + i);
         renderSpectrum(syn, voiceFrame(along(path, i), 120, ph, rng), out);
       }},
  };
  return list;
}

// Free of DC, peak at 0.9 of full scale, rounded to 16 bits little-endian.
bool writeFile(const std::string& path, const File& f, Synthesizer& syn) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(f.waves) * kSize * 2);
  std::vector<double> wave(kSize);
  for (int i = 0; i < f.waves; ++i) {
    f.recipe(i, syn, wave.data());
    double mean = 0;
    for (double v : wave) mean += v;
    mean /= kSize;
    double peak = 0;
    for (double& v : wave) peak = std::max(peak, std::fabs(v -= mean));
    if (!(peak > 1e-9)) {
      std::fprintf(stderr, "%s: wave %d is silent\n", f.name, i);
      return false;
    }
    for (double v : wave) {
      const auto s = static_cast<int16_t>(std::lround(v / peak * 0.9 * 32767));
      const auto u = static_cast<uint16_t>(s);
      bytes.push_back(static_cast<unsigned char>(u & 0xff));
      bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
  }
  // Write beside the target and rename, so a build never leaves half a file in the bundle.
  const std::string tmp = path + ".tmp";
  FILE* fp = std::fopen(tmp.c_str(), "wb");
  if (!fp) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  if (std::fclose(fp) != 0 || !ok) {
    std::remove(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  int result = 0;
  {
    Synthesizer syn;
    for (const File& f : files()) {
      if (!writeFile(folder + f.name, f, syn)) {
        std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), f.name);
        result = 1;
        break;
      }
    }
  }
  fftw_cleanup();
  return result;
}
