// The factory bank "init.fxb" as built into the bundle: every program rendered through the
// offline renderer and measured (levels, silence, pitch content, and what its kind promises:
// touch, width, clean gates, no DC, balance), the programs against each other, their names, and
// a recalled program against the same program from its own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "render.h"
#include "support/files.h"
#include "support/measure.h"
#include "velkaris.h"
#include "velkaris.param.h"

namespace {

const std::string kBank = std::string(VELKARIS_BUNDLE_RESOURCES) + "init.fxb";
// The chord of the level checks, and the single note.
const std::vector<int> kChord = {48, 55, 64, 71};
constexpr int kNote = 60;
constexpr int kPrograms = 64;

// A number from the environment within [lo, hi], else `otherwise`.
double fromEnvironment(const char* name, double lo, double hi, double otherwise) {
  const char* e = std::getenv(name);
  const double v = e ? std::atof(e) : 0.0;
  return v >= lo && v <= hi ? v : otherwise;
}

// The tests render at 44.1 kHz; VELKARIS_BANK_RATE renders at another rate, to voice the bank by.
double rate() {
  static const double r = fromEnvironment("VELKARIS_BANK_RATE", 8000.0, 384000.0, 44100.0);
  return r;
}

// The host's tempo, 120 bpm; VELKARIS_BANK_TEMPO plays the tempo-synced programs at another.
double tempo() {
  static const double t = fromEnvironment("VELKARIS_BANK_TEMPO", 30.0, 300.0, 120.0);
  return t;
}

render::Settings settings() {
  render::Settings s;
  s.sampleRate = rate();
  s.tempo = tempo();
  s.resourceFolder = VELKARIS_BUNDLE_RESOURCES;
  return s;
}

double db(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -300.0; }

// Seconds an exponential envelope stage of setting x takes to cover its whole way (attack from 0
// to full, release from full to nothing): about 1 / (5^(3.3 - 7.5 x) + 0.05).
double envelopeSeconds(double x) { return 1.0 / (std::pow(5.0, 3.3 - 7.5 * x) + 0.05); }

double peakOf(const render::Audio& a, double from, double to) {
  double p = 0.0;
  const size_t i0 = static_cast<size_t>(std::max(0.0, from) * a.sampleRate);
  const size_t i1 = std::min(a.frames(), static_cast<size_t>(to * a.sampleRate));
  for (size_t i = i0; i < i1; ++i) p = std::max({p, std::fabs(a.left[i]), std::fabs(a.right[i])});
  return p;
}

double rmsOf(const render::Audio& a, double from, double to) {
  double s = 0.0;
  const size_t i0 = static_cast<size_t>(std::max(0.0, from) * a.sampleRate);
  const size_t i1 = std::min(a.frames(), static_cast<size_t>(to * a.sampleRate));
  for (size_t i = i0; i < i1; ++i) s += a.left[i] * a.left[i] + a.right[i] * a.right[i];
  return i1 > i0 ? std::sqrt(s / (2.0 * static_cast<double>(i1 - i0))) : 0.0;
}

bool allFinite(const render::Audio& a) {
  for (size_t i = 0; i < a.frames(); ++i)
    if (!std::isfinite(a.left[i]) || !std::isfinite(a.right[i])) return false;
  return true;
}

class FactoryProgram : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    r = std::make_unique<render::Renderer>(settings());
    std::string error;
    ASSERT_TRUE(r->loadBank(kBank, GetParam(), error)) << error;
  }
  double value(int index) { return r->instrument().GetParam(index)->Value(); }

  // Holds the notes at velocity for `hold` seconds, then checks what every program must do:
  // finite samples, sound once the attack has passed, and silence again once the release the
  // program sets has run out (with room for the chorus's delay line to empty).
  render::Audio playAndCheck(const std::vector<int>& notes, int velocity, double hold) {
    const double attack = envelopeSeconds(value(param::kAmpEGAttack));
    const double release = envelopeSeconds(value(param::kAmpEGRelease));
    hold = std::max(hold, attack + 0.3);
    const double quietFrom = hold + release * 1.05 + 0.5;
    const render::Audio a = r->render(render::chord(notes, velocity, hold), quietFrom + 0.1);
    const std::string what = r->programName() + ", " + std::to_string(notes.size()) + " note(s)";
    EXPECT_TRUE(allFinite(a)) << what;
    const double from = std::min(attack, hold - 0.2);
    EXPECT_GT(db(rmsOf(a, from, from + 0.15)), -50.0) << what << ": silent after the attack";
    EXPECT_LT(db(peakOf(a, quietFrom, quietFrom + 0.1)), -80.0) << what << ": still sounding "
                                                                 << quietFrom - hold << " s after the release";
    return a;
  }

  std::unique_ptr<render::Renderer> r;
};

TEST_P(FactoryProgram, PlaysWithinHeadroomAndEndsWithItsRelease) {
  const render::Audio loud = playAndCheck(kChord, 127, 2.0);
  EXPECT_LE(db(peakOf(loud, 0.0, 2.0)), -1.0) << r->programName();
  playAndCheck({kNote}, 100, 1.0);
  const render::Audio soft = r->render(render::chord(kChord, 100, 2.0), 2.0);
  EXPECT_GE(db(peakOf(soft, 0.0, 2.0)), -24.0) << r->programName();
}

// One voice or unison: a second key takes over and the first one's pitch is gone; unison also
// spreads its detuned voices across the stereo field. More voices: both keys sound.
TEST_P(FactoryProgram, PlaysOneNoteOrManyAsItsVoicesSay) {
  const bool unison = value(param::kUnisonMode) >= 0.5;
  const bool mono = unison || static_cast<int>(value(param::kNumberOfVoices)) == 0;
  const double f60 = 440.0 * std::pow(2.0, (kNote - 69) / 12.0);
  // The second key comes at 0.15 s; by 0.45 s any glide has ended, and percussive sounds still
  // ring.
  const render::Audio alone = r->render(render::chord({kNote}, 100, 0.8), 0.8);
  std::vector<midifile::Event> two = render::chord({kNote}, 100, 0.8);
  two.push_back({0.15, 0x90, kNote + 6, 100});
  two.push_back({0.8, 0x80, kNote + 6, 0});
  const render::Audio both = r->render(two, 0.8);
  std::vector<midifile::Event> second = {two[2], two[3]};
  const render::Audio secondAlone = r->render(second, 0.8);
  // The strongest of the first note's partials (16' footage up to 2') when it plays alone,
  // as the power within 3 % of it (detuned unison voices and gates spread a partial); the
  // tritone's partials lie further away. With both keys down that partial must be gone: 20 dB
  // below the first note alone, or no stronger than the second key makes it there by itself.
  auto around = [](const render::Audio& x, double f) {
    constexpr int kFFT = 16384;
    const std::vector<double> p = render::powerSpectrum(x, 0.45, 0.75, kFFT);
    double sum = 0.0;
    for (size_t k = 1; k < p.size(); ++k) {
      const double hz = static_cast<double>(k) * rate() / kFFT;
      if (std::fabs(hz - f) <= 0.03 * f) sum += p[k];
    }
    return sum;
  };
  double best = 0.0, bestF = f60;
  for (double k : {0.5, 1.0, 1.5, 2.0, 3.0, 4.0}) {
    const double p = around(alone, k * f60);
    if (p > best) best = p, bestF = k * f60;
  }
  ASSERT_GT(10 * std::log10(best), -70.0);
  const double left = around(both, bestF), byItself = around(secondAlone, bestF);
  if (mono) {
    EXPECT_TRUE(left < best * 0.01 || left < byItself * 4.0)
        << r->programName() << ": the first key still sounds at " << bestF << " Hz: " << 10 * std::log10(left)
        << " dB with both keys, " << 10 * std::log10(best) << " dB alone, " << 10 * std::log10(byItself)
        << " dB from the second key";
  } else {
    EXPECT_GT(left, best * 0.25) << r->programName() << ": the first key stopped when the second came";
  }
  if (unison) {
    double side = 0.0, mid = 0.0;
    for (size_t i = static_cast<size_t>(0.2 * rate()); i < static_cast<size_t>(0.75 * rate()); ++i) {
      side += std::pow(alone.left[i] - alone.right[i], 2);
      mid += std::pow(alone.left[i] + alone.right[i], 2);
    }
    EXPECT_GT(side, 0.01 * mid) << r->programName() << ": unison voices not spread";
  }
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, FactoryProgram, ::testing::Range(0, kPrograms));

// ---- what each program promises, by its kind ----
//
// Every program answers velocity (organs, effects and "Init" aside); the kinds that a player
// strikes or blows also grow brighter with it. Pads, strings, sections, choirs and textures are
// wide, basses centred. Gated programs shape their gates so that no edge clicks.
enum class Kind {
  Bass, Lead, Pad, Keys, Pluck, Organ, Bell, Brass, Section, Strings, Choir, Texture, Gate, Tempo, RhythmPad, Effect,
  Init
};

// What a few programs are beyond their kind: stepped random modulation steps without clicks and
// clearly from one sixteenth note to the next; a hard sync sweep, whose resets fold harmonics at
// the top of the keyboard; a wave sequence, whose oscillators step from wave to wave without
// clicks; a sound that moves with the host's tempo, so that a stroke depends on where in the bar
// it falls; a sound whose top is not yet the same at 44.1 and 96 kHz (below).
enum Extra : unsigned { kNone = 0, kStepped = 1, kSyncSweep = 2, kWaveSteps = 4, kFollowsTempo = 8, kTopMoves = 16 };

// At 96 kHz a note reads a mip level with twice the harmonics it reads at 44.1 kHz, the extra
// ones above 20 kHz, and every level is scaled to its own peak: a wave whose peak grows with its
// harmonics is quieter there. Waves of few harmonics, or with harmonics of unrelated phase, keep
// their level. The row marked kTopMoves cannot keep it: "Wind Noise" is white noise, whose power
// spreads up to half the rate (3 dB less below 20 kHz at 96 kHz).

struct Row {
  const char* name;
  Kind kind;
  unsigned extra = kNone;
};

constexpr Row kRows[kPrograms] = {
    {"Amber Poly", Kind::Keys},          {"Round Sub Bass", Kind::Bass},       {"Acid Line", Kind::Bass},
    {"Pulse Width Bass", Kind::Bass},    {"Slap Resynth Bass", Kind::Bass},    {"Sync Growl Bass", Kind::Bass},
    {"FM Pluck Bass", Kind::Bass},       {"Unison Saw Bass", Kind::Bass},      {"Digital Bass", Kind::Bass},
    {"Glide Lead", Kind::Lead},          {"Sync Scream", Kind::Lead, kSyncSweep},
    {"Hollow Square Lead", Kind::Lead},  {"Wide Unison Lead", Kind::Lead},     {"Vowel Lead", Kind::Lead},
    {"Whistle Lead", Kind::Lead},        {"Ring Mod Lead", Kind::Lead},        {"Phase Mod Lead", Kind::Lead},
    {"Glass Pad", Kind::Pad},            {"Warm Analog Pad", Kind::Pad},       {"Choir Pad", Kind::Choir},
    {"Phased Saw Pad", Kind::Pad},       {"PWM Pad", Kind::Pad},               {"Resonant Sweep Pad", Kind::Pad},
    {"Formant Drift Pad", Kind::Pad},    {"Shimmer Pad", Kind::Pad},           {"Resynth Piano", Kind::Keys},
    {"Tine Keys", Kind::Keys},           {"Drawbar Organ", Kind::Organ},       {"Percussive Organ", Kind::Organ},
    {"Harpsi Pluck", Kind::Pluck},       {"Nylon Pluck", Kind::Pluck},         {"Clav Snap", Kind::Keys},
    {"Mallet Keys", Kind::Keys},         {"Tubular Bell", Kind::Bell},         {"FM Electric Piano", Kind::Keys},
    {"Glass Bell", Kind::Bell},          {"Crystal Chimes", Kind::Bell},       {"Metal Cross Mod", Kind::Bell},
    {"Gong Wash", Kind::Bell},           {"Music Box", Kind::Pluck},           {"FM Marimba", Kind::Pluck},
    {"Brass Section", Kind::Section},    {"Solo Horn", Kind::Brass},           {"Brass Stab", Kind::Brass},
    {"String Ensemble", Kind::Strings},  {"Chamber Strings", Kind::Strings},   {"Pizzicato Strings", Kind::Section},
    {"Soft Horns", Kind::Section},       {"Cello Solo", Kind::Lead},           {"Gated Pad 1/16", Kind::Gate},
    {"Random Steps 1/16", Kind::Tempo, kStepped},                             {"Pulsing Strings 1/8", Kind::Gate},
    {"Wave Sequence 1/1", Kind::Tempo, kWaveSteps},  {"Trance Gate 1/16", Kind::Gate},     {"Wobble Bass 1/8.", Kind::Bass, kFollowsTempo},
    {"Triplet Pluck Chords", Kind::Gate},
    {"Evolving Rhythm Pad", Kind::RhythmPad, kStepped},                       {"Texture Clouds", Kind::Texture},
    {"Wind Noise", Kind::Texture, kTopMoves},       {"Talking Geesh", Kind::Lead},        {"Laser Zap", Kind::Effect},
    {"Rotating Colours", Kind::Texture}, {"Deep Space Drone", Kind::Texture},  {"Init", Kind::Init},
};

bool answersVelocity(Kind k) { return k != Kind::Organ && k != Kind::Effect && k != Kind::Init; }
bool brightensWithVelocity(Kind k) {
  return k == Kind::Bass || k == Kind::Lead || k == Kind::Keys || k == Kind::Pluck || k == Kind::Brass ||
         k == Kind::Section;
}
bool wide(Kind k) {
  return k == Kind::Pad || k == Kind::RhythmPad || k == Kind::Strings || k == Kind::Section || k == Kind::Choir ||
         k == Kind::Texture;
}
bool balanced(Kind k) { return k != Kind::Effect && k != Kind::Init; }
// The kinds a player strikes: each stroke of a key sounds as the one before, whenever it comes.
bool strikes(Kind k) {
  return k == Kind::Bass || k == Kind::Keys || k == Kind::Pluck || k == Kind::Bell || k == Kind::Organ;
}
// The figures of one program, from a handful of renders shared by all checks.
struct Figures {
  double rms127 = 0, rms20 = 0, rms100 = 0;        // single C4, dBFS
  double centroid127 = 0, centroid20 = 0;          // single C4 once the attack has passed, Hz
  double brightness = 1;                           // C4's centroid at velocity 127 against 20, 0.05 .. 1 s
  double notePeak = -300;                          // loudest of C1, C4, C7 at velocity 127, dBFS
  double basePeak = -300;                          // eight notes C2 .. E4 at velocity 127, dBFS
  double chordPeak = -300;                         // loudest eight-note chord at velocity 127, dBFS
  double sixteenPeak = -300;                       // sixteen notes C2 .. G6 at velocity 127, dBFS
  double correlation = 1;                          // left against right, on the chord
  double dc = -300;                                // worst DC against RMS: held note or chord, dB
  double noteDC = -300;                            // worst DC against RMS in a 0.1 s window of C1, C4, C7, dB
  double edgeBand = -300;                          // loudest 12-20 kHz band of a short frame, dBFS
  double offHarmonic = -300;                       // C4's power off its harmonic series, dB of the whole
  double topOffHarmonic = -300;                    // the same at C6 and C7 over the held note, the worse
  double scream = 0;                               // C4's centroid in multiples of its fundamental
  double pulse = 0;                                // loudest against quietest 10 ms of the held chord, dB
  double steps = 1;                                // brightest against darkest eighth note of the chord
  double sixteenths = 1;                           // the same over sixteenth notes
  double restrike = -300;                          // 10-20 kHz onset of a repeated note over its first, dB
  int restrikeNote = 0;                            // ... the note where it is worst
  double voicingPeak = -300;                       // loudest of the seeded voicings at velocity 127, dBFS
  std::string voicing;                             // ... which one
  double loudness = -300;                          // C4 at velocity 100, K-weighted and gated, LUFS
  double strikeSpread = 0;                         // C4 struck at three moments: loudest against softest, dB
  double strikeBrightness = 1;                     // ... brightest against darkest
  double stepTick = -300;                          // 10-20 kHz at the wave steps over the sound around, dB
  double topAcrossRates = 0;                       // C6 and C7 at 96 against 44.1 kHz, dB, the further from 0
  double topAt[2] = {0, 0};                        // ... C6, C7
};

const std::vector<int> kEightNotes = {36, 43, 48, 52, 55, 60, 62, 64};

// The chords the levels are held to, C2 to C7: the eight-note chord above from C2, C3, C4 and
// G#4; eight white keys from C2, C3, C4, C5 and C6; and sixteen notes from C2 to G6, spread
// two ways (the last two).
std::vector<std::vector<int>> levelChords() {
  std::vector<std::vector<int>> chords;
  for (int base : {36, 48, 60, 68}) {
    std::vector<int> c;
    for (int n : kEightNotes) c.push_back(n - 36 + base);
    chords.push_back(c);
  }
  for (int base : {36, 48, 60, 72, 84}) {
    std::vector<int> c;
    for (int step : {0, 2, 4, 5, 7, 9, 11, 12}) c.push_back(base + step);
    chords.push_back(c);
  }
  chords.push_back({36, 43, 48, 52, 55, 60, 62, 64, 67, 71, 72, 76, 79, 84, 88, 91});
  chords.push_back({36, 40, 43, 47, 50, 53, 57, 60, 64, 67, 71, 74, 77, 81, 84, 91});
  return chords;
}

double correlationOf(const render::Audio& a, double from, double to) {
  const size_t i0 = static_cast<size_t>(from * a.sampleRate);
  const size_t i1 = std::min(a.frames(), static_cast<size_t>(to * a.sampleRate));
  double l = 0, r = 0, lr = 0, ml = 0, mr = 0;
  for (size_t i = i0; i < i1; ++i) ml += a.left[i], mr += a.right[i];
  ml /= static_cast<double>(i1 - i0), mr /= static_cast<double>(i1 - i0);
  for (size_t i = i0; i < i1; ++i) {
    const double x = a.left[i] - ml, y = a.right[i] - mr;
    l += x * x, r += y * y, lr += x * y;
  }
  return l > 0 && r > 0 ? lr / std::sqrt(l * r) : 1.0;
}

// The mean of the mono mix against its RMS, dB.
double dcOf(const render::Audio& a, double from, double to) {
  const size_t i0 = static_cast<size_t>(from * a.sampleRate);
  const size_t i1 = std::min(a.frames(), static_cast<size_t>(to * a.sampleRate));
  double sum = 0;
  for (size_t i = i0; i < i1; ++i) sum += 0.5 * (a.left[i] + a.right[i]);
  const double rms = rmsOf(a, from, to);
  if (db(rms) < -90.0) return -300.0;  // nothing held any more: a struck sound that has died away
  return db(std::fabs(sum / static_cast<double>(i1 - i0))) - db(rms);
}

// The worst DC of a single note, window by window, against the window's RMS, dB: the mean of the
// mono mix weighted by a Blackman-Harris window 0.1 s apart, long enough (at least 0.1 s, and
// five periods of the note's lowest footage, 16') that the note's own partials fall far outside
// its main lobe. Windows where the note has died away (below -80 dBFS) are left out.
double noteDCOf(const render::Audio& a, int note) {
  const double lowest = 0.5 * 440.0 * std::pow(2.0, (note - 69) / 12.0);
  const size_t n = static_cast<size_t>(std::max(0.1, 5.0 / lowest) * a.sampleRate);
  const size_t hop = static_cast<size_t>(0.1 * a.sampleRate);
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
    w[i] = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
  }
  double worst = -300.0;
  for (size_t at = 0; at + n <= a.frames(); at += hop) {
    double mean = 0, square = 0, weight = 0;
    for (size_t i = 0; i < n; ++i) {
      const double m = 0.5 * (a.left[at + i] + a.right[at + i]);
      mean += w[i] * m, square += w[i] * m * m, weight += w[i];
    }
    const double rms = std::sqrt(square / weight);
    if (db(rms) > -80.0) worst = std::max(worst, db(std::fabs(mean / weight)) - db(rms));
  }
  return worst;
}

// The loudest 12-20 kHz band over frames of 256 samples, hop 128: a level that jumps within a
// control tick shows there as a burst.
double edgeBandOf(const render::Audio& a, double from, double to) {
  constexpr int kFrame = 256;
  double worst = 0;
  for (double t = from; t + kFrame / a.sampleRate <= to; t += kFrame / (2 * a.sampleRate)) {
    const std::vector<double> p = render::powerSpectrum(a, t, t + kFrame / a.sampleRate, kFrame);
    double band = 0;
    for (size_t k = 0; k < p.size(); ++k) {
      const double hz = static_cast<double>(k) * a.sampleRate / kFrame;
      if (hz >= 12000 && hz <= 20000) band += p[k];
    }
    worst = std::max(worst, band);
  }
  return 10 * std::log10(worst + 1e-30);
}

// The power further than 2 % from every multiple of half the note's frequency (the lowest
// footage), against the whole.
double offHarmonicOf(const render::Audio& a, double from, double to, int note) {
  constexpr int kFFT = 16384;
  const double f0 = 0.5 * 440.0 * std::pow(2.0, (note - 69) / 12.0);
  const std::vector<double> p = render::powerSpectrum(a, from, to, kFFT);
  double off = 0, all = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    const double hz = static_cast<double>(k) * a.sampleRate / kFFT;
    const double h = std::max(1.0, std::round(hz / f0));
    all += p[k];
    if (std::fabs(hz - h * f0) > 0.02 * h * f0 + 2 * a.sampleRate / kFFT) off += p[k];
  }
  return db(std::sqrt(off / (all + 1e-30)));
}

// The spectral centroid of the mono mix over [from, to), Hz.
double centroidOf(const render::Audio& a, double from, double to) {
  constexpr int kFFT = 4096;
  const std::vector<double> p = render::powerSpectrum(a, from, to, kFFT);
  double weighted = 0, all = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    weighted += p[k] * static_cast<double>(k) * a.sampleRate / kFFT;
    all += p[k];
  }
  return all > 0 ? weighted / all : 0.0;
}

// The level's swing over frames of 10 ms: how clearly a gate pulses.
double pulseOf(const render::Audio& a, double from, double to) {
  double lo = 1e300, hi = 0;
  for (double t = from; t + 0.01 <= to; t += 0.01) {
    const double x = rmsOf(a, t, t + 0.01);
    lo = std::min(lo, x), hi = std::max(hi, x);
  }
  return db(hi) - db(std::max(lo, 1e-15));
}

// The spectral centroid of each eighth note at the host's tempo, or of each step of the given
// length: brightest over darkest.
double stepsOf(const render::Audio& a, double from, double to, double step = 30.0 / tempo()) {
  double lo = 1e300, hi = 0;
  for (double t = from; t + step <= to + 1e-9; t += step) {
    const double c = render::analyse(a, t, t + step).centroidHz;
    lo = std::min(lo, c), hi = std::max(hi, c);
  }
  return hi / std::max(lo, 1.0);
}

// Both channels through a 10-20 kHz band-pass (fourth-order Butterworth high-pass at 10 kHz and
// low-pass at 20 kHz, or just below half the rate), squared and summed.
std::vector<double> bandEnergy(const render::Audio& a) {
  struct Biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      return y;
    }
  };
  auto make = [&](double hz, double q, bool high) {
    const double w = 2 * std::numbers::pi * hz / a.sampleRate, c = std::cos(w), al = std::sin(w) / (2 * q);
    const double n = 1 + al;
    const double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c;
    return Biquad{b0 / n, b1 / n, b0 / n, -2 * c / n, (1 - al) / n};
  };
  const double top = std::min(20000.0, 0.45 * a.sampleRate);
  std::vector<double> e(a.frames(), 0.0);
  for (const std::vector<double>* ch : {&a.left, &a.right}) {
    Biquad f[4] = {make(10000, 0.5412, true), make(10000, 1.3066, true), make(top, 0.5412, false),
                   make(top, 1.3066, false)};
    for (size_t i = 0; i < a.frames(); ++i) {
      double y = (*ch)[i];
      for (Biquad& b : f) y = b(y);
      e[i] += y * y;
    }
  }
  return e;
}


// Eight notes as a musician might voice them. Every program plays the octave stack from C2 with
// its fifths, then one voicing of its own, drawn from a generator seeded with the program's
// number: by turns an octave stack with fifths from C1 to C2, notes spread anywhere from C1 to
// C7, a close chord within an octave from C1 to C6, and a cluster of semitones or whole tones
// from C6 up (every eighth program the cluster from G6 to D7). So the bank as a whole plays some
// sixty voicings, each program a different one. (The bank is voiced against a few hundred more,
// held 8 s, at 44.1, 48 and 96 kHz.)
std::vector<std::vector<int>> seededVoicings(unsigned seed) {
  std::vector<std::vector<int>> out = {{36, 43, 48, 55, 60, 67, 72, 84}};
  std::mt19937 g(seed * 2654435761u + 46);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  const auto add = [](std::vector<int>& c, int n) {
    if (std::find(c.begin(), c.end(), n) == c.end()) c.push_back(n);
  };
  std::vector<int> c;
  switch (seed % 4) {
    case 0: {
      const int root = draw(24, 36);
      for (int k = 0; k < 5; ++k) add(c, root + 12 * k);
      for (int k = 0; c.size() < 8; ++k) add(c, root + 7 + 12 * k);
      break;
    }
    case 1:
      while (c.size() < 8) add(c, draw(24, 96));
      break;
    case 2: {
      const int base = draw(24, 84);
      while (c.size() < 8) add(c, base + draw(0, 12));
      break;
    }
    default: {
      const int base = seed % 8 == 3 ? 91 : draw(84, 91), step = seed % 8 == 3 ? 1 : draw(1, 2);
      for (int k = 0; k < 8; ++k) add(c, base + step * k);
    }
  }
  out.push_back(c);
  return out;
}

std::string describeVoicing(const std::vector<int>& notes) {
  std::string s;
  for (int n : notes) {
    if (!s.empty()) s += ' ';
    s += std::to_string(n);
  }
  return s;
}

// Loudness after ITU-R BS.1770: both channels K-weighted (a +4 dB shelf above 1.7 kHz, a
// high-pass at 38 Hz), mean square over 400 ms blocks 100 ms apart, blocks under -70 LUFS left
// out, then those more than 10 LU under the mean of the rest; LUFS.
double loudnessOf(const render::Audio& a) {
  struct Biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      return y;
    }
  };
  const double fs = a.sampleRate;
  double k = std::tan(std::numbers::pi * 1681.974450955533 / fs), q = 0.7071752369554196;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1.0 + k / q + k * k;
  const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                     2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  k = std::tan(std::numbers::pi * 38.13547087602444 / fs), q = 0.5003270373238773;
  a0 = 1.0 + k / q + k * k;
  const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  std::vector<double> e(a.frames(), 0.0);
  for (const std::vector<double>* ch : {&a.left, &a.right}) {
    Biquad f1 = shelf, f2 = highPass;
    for (size_t i = 0; i < a.frames(); ++i) {
      const double y = f2(f1((*ch)[i]));
      e[i] += y * y;
    }
  }
  const size_t block = static_cast<size_t>(0.4 * fs), hop = block / 4;
  std::vector<double> blocks;
  for (size_t at = 0; at + block <= e.size(); at += hop) {
    double m = 0;
    for (size_t i = at; i < at + block; ++i) m += e[i];
    blocks.push_back(m / static_cast<double>(block));
  }
  const auto lufs = [](double m) { return -0.691 + 10.0 * std::log10(m + 1e-30); };
  const auto gatedMean = [&](double gate) {
    double sum = 0;
    int n = 0;
    for (double m : blocks)
      if (lufs(m) > gate) sum += m, ++n;
    return n ? sum / n : 0.0;
  };
  const double ungated = gatedMean(-70.0);
  return ungated > 0 ? lufs(gatedMean(lufs(ungated) - 10.0)) : -300.0;
}

// The power from 20 Hz to 20 kHz over [from, to), dB: what is heard of a sound at any rate.
// Hann frames of the same length in seconds at every rate, a quarter apart, so every moment of
// the span counts alike (bar the edges, alike at every rate too). Frames laid end to end, and a
// length in samples, would weight the middle of each frame only, at moments that differ from rate
// to rate: a gated unison stack, whose bursts differ by 20 dB as its voices beat, then read 4 dB
// apart at 44.1 and 96 kHz for the same sound.
double audibleLevelOf(const render::Audio& a, double from, double to) {
  constexpr double kFrame = 0.08;
  const int fft = static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::ceil(kFrame * a.sampleRate))));
  const double end = std::max(from, to - kFrame);
  double sum = 0.0;
  int frames = 0;
  for (double t = from; t <= end + 1e-9; t += kFrame / 4, ++frames) {
    const std::vector<double> p = render::powerSpectrum(a, t, t + kFrame, fft);
    for (size_t k = 1; k < p.size(); ++k) {
      const double hz = static_cast<double>(k) * a.sampleRate / fft;
      if (hz >= 20.0 && hz <= 20000.0) sum += p[k];
    }
  }
  return 10.0 * std::log10(sum / std::max(frames, 1) + 1e-30);
}

// A note struck eight times, `apart` seconds apart, each stroke ending where the next begins (no
// gap) or with a gap of two fifths of the distance, from `at` on; the second run begins once the
// program's whole release has passed, at `second`.
std::vector<midifile::Event> restrikes(int note, double at, double release, double apart, double& second) {
  std::vector<midifile::Event> e;
  second = at + 8 * apart + release * 1.05 + 0.1;
  for (double start : {at, second})
    for (int k = 0; k < 8; ++k) {
      const double on = start + apart * k, length = start == at ? apart : 0.6 * apart;
      e.push_back({on, 0x90, static_cast<uint8_t>(note), 127});
      e.push_back({on + length, 0x80, static_cast<uint8_t>(note), 0});
    }
  return e;
}

// The 10-20 kHz energy of the first 5 ms of each restrike of the two runs above against the
// brightest of what a click would stand out from: the first strike's onset (its brightest 5 ms
// within 20 ms: attacks and filters take a few milliseconds to open) and the sound's own 5 ms
// stretches in the 25 ms before and after (a wave's periodic edges light up some stretches and
// not others); dB, the worst. Low notes look further, over a whole period of their lowest
// footage (16', 30 ms at C2): a low saw's edge is that far from the next, and each one is as
// bright as the note's first. Below -80 dBFS (mean square of both channels) a burst is too
// faint to count.
double restrikeOf(const render::Audio& a, int note, double at, double second, double apart) {
  const std::vector<double> band = bandEnergy(a);
  std::vector<double> sum(band.size() + 1, 0.0);
  for (size_t i = 0; i < band.size(); ++i) sum[i + 1] = sum[i] + band[i];
  // Mean square of both channels over the 5 ms from t.
  const size_t n = static_cast<size_t>(0.005 * a.sampleRate);
  auto energy = [&](double t) {
    const size_t i0 = std::min(band.size(), static_cast<size_t>(std::llround(std::max(0.0, t) * a.sampleRate)));
    const size_t i1 = std::min(band.size(), i0 + n);
    return (sum[i1] - sum[i0]) / (2.0 * static_cast<double>(n));
  };
  const double period = 2.0 / (440.0 * std::pow(2.0, (note - 69) / 12.0));
  const double reach = std::max(0.02, period + 0.002);
  double worst = -300;
  for (double start : {at, second}) {
    double first = 1e-8;
    for (double t = start; t <= start + reach; t += 0.001) first = std::max(first, energy(t));
    for (int k = 1; k < 8; ++k) {
      const double t = start + apart * k;
      double around = first;
      for (double d = 0.001; d <= reach + 1e-9; d += 0.001)
        around = std::max({around, energy(t - 0.004 - d), energy(t + 0.004 + d)});
      worst = std::max(worst, 10 * std::log10(energy(t) / around + 1e-30));
    }
  }
  return worst;
}

// Clicks within a held sound: the 10-20 kHz energy of every 5 ms stretch (1 ms apart) against
// the brightest stretch 6 to 26 ms before or after it, dB, the worst; stretches under -80 dBFS
// are too faint to count. A wave that steps mid-cycle jumps, and the jump stands out so.
double tickOf(const render::Audio& a, double from, double to) {
  const std::vector<double> band = bandEnergy(a);
  std::vector<double> sum(band.size() + 1, 0.0);
  for (size_t i = 0; i < band.size(); ++i) sum[i + 1] = sum[i] + band[i];
  const size_t n = static_cast<size_t>(0.005 * a.sampleRate), step = static_cast<size_t>(0.001 * a.sampleRate);
  std::vector<double> w;
  for (size_t i = 0; i + n <= band.size(); i += step) w.push_back((sum[i + n] - sum[i]) / (2.0 * static_cast<double>(n)));
  double worst = -300;
  const size_t k0 = static_cast<size_t>(std::max(from, 0.03) * 1000), k1 = std::min(w.size(), static_cast<size_t>(to * 1000));
  for (size_t k = k0; k + 26 < k1; ++k) {
    if (10 * std::log10(w[k] + 1e-30) < -80.0) continue;
    double around = 1e-30;
    for (size_t d = 6; d <= 26; ++d) around = std::max({around, w[k - d], w[k + d]});
    worst = std::max(worst, 10 * std::log10(w[k] / around));
  }
  return worst;
}

// `everything` also takes the figures that only some rows are held to.
Figures measure(render::Renderer& r, const Row& row, unsigned seed, bool everything) {
  Figures f;
  const Kind kind = row.kind;
  const double attack = envelopeSeconds(r.instrument().GetParam(param::kAmpEGAttack)->Value());
  const double release = envelopeSeconds(r.instrument().GetParam(param::kAmpEGRelease)->Value());
  const double from = std::min(attack, 1.0), to = from + 0.35;
  // Single notes last at least a second: the brightness is taken over it, DC in every window.
  const double noteTo = std::max(to, 1.0);
  const auto note = [&](int key, int velocity) { return r.render(render::chord({key}, velocity, noteTo), noteTo); };
  const double chordTo = std::max(to, 2.0);
  const render::Audio loud = note(kNote, 127), soft = note(kNote, 20);
  const render::Audio mid = r.render(render::chord({kNote}, 100, chordTo), chordTo);
  const render::Summary l = render::analyse(loud, from, to), s = render::analyse(soft, from, to);
  f.rms127 = l.rmsDb, f.rms20 = s.rmsDb, f.rms100 = db(rmsOf(mid, from, to));
  f.centroid127 = l.centroidHz, f.centroid20 = s.centroidHz;
  f.brightness = centroidOf(loud, 0.05, 1.0) / std::max(1.0, centroidOf(soft, 0.05, 1.0));
  f.notePeak = db(peakOf(loud, 0, to));
  f.noteDC = std::max({noteDCOf(loud, kNote), noteDCOf(soft, kNote), noteDCOf(mid, kNote)});
  render::Audio top;
  for (int key : {24, 96}) {
    render::Audio a = note(key, 127);
    f.notePeak = std::max(f.notePeak, db(peakOf(a, 0, to)));
    f.noteDC = std::max(f.noteDC, noteDCOf(a, key));
    if (key == 96) top = std::move(a);
  }
  // One render for the chords and the restrikes, each after the one before has died away (its
  // whole release): first the C2 .. E4 chord that the figures below read (its release too:
  // stepped modulation must not click as the notes end either), then the other chords of the
  // levels, each held until its attack has passed, then the restrikes of C4.
  const std::vector<std::vector<int>> chords = levelChords();  // the first is kEightNotes
  const double hold = std::clamp(attack + 0.3, 1.0, 3.5), rest = std::max(release * 1.05 + 0.1, 0.35);
  std::vector<midifile::Event> e;
  std::vector<double> starts = {0.0};
  for (size_t c = 0; c < chords.size(); ++c) {
    const double held = c == 0 ? std::max(chordTo, hold) : hold;
    for (const midifile::Event& x : render::chord(chords[c], 127, held))
      e.push_back({x.seconds + starts.back(), x.status, x.data1, x.data2});
    starts.push_back(starts.back() + held + rest);
  }
  double second = 0;
  const std::vector<midifile::Event> again = restrikes(kNote, starts.back(), release, 0.12, second);
  e.insert(e.end(), again.begin(), again.end());
  const render::Audio chord = r.render(e, second + 8 * 0.12);
  f.basePeak = db(peakOf(chord, 0, starts[1]));
  for (size_t c = 1; c < chords.size(); ++c) {
    double& into = chords[c].size() > 8 ? f.sixteenPeak : f.chordPeak;
    into = std::max(into, db(peakOf(chord, starts[c], starts[c + 1])));
  }
  f.chordPeak = std::max(f.chordPeak, f.basePeak);
  f.restrike = restrikeOf(chord, kNote, starts.back(), second, 0.12);
  f.restrikeNote = kNote;
  // The restrikes again at C2 and C6, 60 ms apart: both runs of each in a render of its own. (A sound that moves with the tempo is as bright at a restrike as the bar
  // makes it there: its C2 wobbles brighter and darker within a period of its 16' saw, so it is
  // held at C4 only.)
  for (int key : {36, 84}) {
    if (row.extra & kFollowsTempo) break;
    const double apart = 0.06;
    double again = 0;
    const std::vector<midifile::Event> runs = restrikes(key, 0.05, release, apart, again);
    const render::Audio a = r.render(runs, again + 8 * apart + 0.03);
    const double w = restrikeOf(a, key, 0.05, again, apart);
    if (w > f.restrike) f.restrike = w, f.restrikeNote = key;
  }
  // The seeded voicings, each held 4 s (slow attacks, detuned oscillators and slow modulation
  // take that long to line up) and heard half a second into its release. A sound that dies away
  // while held peaks as it begins: its first 1.5 s tell.
  const bool dies = r.instrument().GetParam(param::kAmpEGSustain)->Value() == 0.0;
  for (const std::vector<int>& v : seededVoicings(seed)) {
    const double length = dies ? 1.5 : 4.5;
    const render::Audio a = r.render(render::chord(v, 127, 4.0), length);
    const double p = db(peakOf(a, 0, length));
    if (p > f.voicingPeak) f.voicingPeak = p, f.voicing = describeVoicing(v);
  }
  f.loudness = loudnessOf(mid);
  // A struck key sounds alike whenever it comes: C4 struck at three moments of a newly started
  // instrument, 0.7 s apart (the first is the held note above), so that anything running freely
  // (the chorus, a generator) meets each stroke at another phase; level and centroid over the
  // stroke's first 0.4 s.
  if (everything || (strikes(kind) && !(row.extra & kFollowsTempo))) {
    double lo = 1e300, hi = 0, dark = 1e300, bright = 0;
    for (int k = 0; k < 3; ++k) {
      const double t = 0.7 * k;
      const render::Audio a = k == 0 ? mid : r.render({{t, 0x90, kNote, 100}, {t + 0.4, 0x80, kNote, 0}}, t + 0.4);
      const double level = rmsOf(a, t, t + 0.4), c = centroidOf(a, t, t + 0.4);
      lo = std::min(lo, level), hi = std::max(hi, level), dark = std::min(dark, c), bright = std::max(bright, c);
    }
    f.strikeSpread = db(hi) - db(lo);
    f.strikeBrightness = bright / std::max(dark, 1.0);
  }
  if (everything || (row.extra & kWaveSteps))
    f.stepTick = std::max(tickOf(chord, from, chordTo), tickOf(mid, from, chordTo));
  // The top of the keyboard keeps its level from 44.1 to 96 kHz: C6, then C7 once C6 has died
  // away, from 20 Hz to 20 kHz, against the same notes rendered at the other rate.
  if (everything || !(row.extra & kTopMoves)) {
    const double c7 = 1.0 + release * 1.05 + 0.1;
    const std::vector<midifile::Event> topNotes = {{0.0, 0x90, 84, 100}, {1.0, 0x80, 84, 0}, {c7, 0x90, 96, 100},
                                                   {c7 + 1.0, 0x80, 96, 0}};
    const double other = rate() == 96000.0 ? 44100.0 : 96000.0;
    render::Settings there = settings();
    there.sampleRate = other;
    render::Renderer elsewhere(there);
    std::string error;
    if (!elsewhere.loadBank(kBank, static_cast<int>(seed), error)) return f;
    const render::Audio a = elsewhere.render(topNotes, c7 + 1.0), here = r.render(topNotes, c7 + 1.0);
    const double lead = std::min(from, 0.5);
    for (int k = 0; k < 2; ++k) {
      const double t = k == 0 ? 0.0 : c7;
      const double d = audibleLevelOf(a, t + lead, t + 1.0) - audibleLevelOf(here, t + lead, t + 1.0);
      const double up = other > rate() ? d : -d;  // the higher rate against the lower
      f.topAt[k] = up;
      if (std::fabs(up) > std::fabs(f.topAcrossRates)) f.topAcrossRates = up;
    }
  }
  f.correlation = correlationOf(chord, chordTo - 0.5, chordTo);
  f.dc = std::max(dcOf(mid, chordTo - 0.5, chordTo), dcOf(chord, chordTo - 0.5, chordTo));
  if (everything || kind == Kind::Gate) {
    f.edgeBand = edgeBandOf(chord, from, chordTo);
    f.pulse = pulseOf(chord, chordTo - 0.5, chordTo);
  }
  if (everything || (row.extra & kStepped)) f.edgeBand = edgeBandOf(chord, from, chordTo + 0.3);
  if (everything || kind == Kind::Bell) f.offHarmonic = offHarmonicOf(mid, from, to, kNote);
  if (everything || (row.extra & kSyncSweep)) {
    f.topOffHarmonic = std::max(offHarmonicOf(top, from, noteTo, 96), offHarmonicOf(note(84, 127), from, noteTo, 84));
    f.scream = centroidOf(loud, from, noteTo) / (440.0 * std::pow(2.0, (kNote - 69) / 12.0));
  }
  if (everything || kind == Kind::RhythmPad) f.steps = stepsOf(chord, chordTo - 1.0, chordTo);
  if (everything || (row.extra & kStepped)) f.sixteenths = stepsOf(chord, chordTo - 1.0, chordTo, 15.0 / tempo());
  return f;
}

class FactoryRow : public ::testing::TestWithParam<int> {};

TEST_P(FactoryRow, KeepsWhatItsKindPromises) {
  const Row& row = kRows[GetParam()];
  render::Renderer r(settings());
  std::string error;
  ASSERT_TRUE(r.loadBank(kBank, GetParam(), error)) << error;
  ASSERT_EQ(r.programName(), row.name);
  // VELKARIS_BANK_FIGURES=1 prints every program's figures, one line each: the table to voice
  // the bank by.
  const bool print = std::getenv("VELKARIS_BANK_FIGURES") != nullptr;
  const Figures f = measure(r, row, static_cast<unsigned>(GetParam()), print);
  if (print)
    std::printf("FIG %-22s vel %5.1f bright %5.2f %5.2f rms100 %6.1f notePeak %6.1f base %6.1f chord8 %6.1f chord16 %6.1f"
                " corr %5.3f dc %6.1f noteDC %6.1f edge %6.1f offharm %6.1f top %6.1f scream %5.1f pulse %5.1f"
                " steps %4.2f %4.2f restrike %6.1f at %d voicings %6.1f (%s) lufs %6.1f strikes %5.2f %5.3f"
                " tick %6.1f top96 %5.2f (C6 %5.2f C7 %5.2f)\n",
                row.name, f.rms127 - f.rms20, f.centroid127 / std::max(1.0, f.centroid20), f.brightness, f.rms100,
                f.notePeak, f.basePeak, f.chordPeak, f.sixteenPeak, f.correlation, f.dc, f.noteDC, f.edgeBand, f.offHarmonic,
                f.topOffHarmonic, f.scream, f.pulse, f.steps, f.sixteenths, f.restrike, f.restrikeNote, f.voicingPeak,
                f.voicing.c_str(), f.loudness, f.strikeSpread, f.strikeBrightness, f.stepTick, f.topAcrossRates, f.topAt[0], f.topAt[1]);
  // The limits: 6 dB is a clear step in loudness, a 15 % higher centroid a clearly brighter tone;
  // a correlation of 0.9 is where a chord starts to sound wide; DC 30 dB under the sound keeps a
  // mix's headroom; the gates' edges stay under the 12-20 kHz floor of a -70 dBFS click and swing
  // at least 12 dB; a bell keeps a quarter of its amplitude (-12 dB) off the harmonic series.
  const Kind k = row.kind;
  const std::string what = row.name;
  if (answersVelocity(k)) {
    EXPECT_GE(f.rms127 - f.rms20, 6.0) << what << ": velocity 20 against 127, dB";
  }
  if (brightensWithVelocity(k)) {
    EXPECT_GE(f.centroid127, 1.15 * f.centroid20) << what << ": centroid " << f.centroid20 << " Hz at velocity 20";
  }
  if (wide(k)) {
    EXPECT_LE(f.correlation, 0.9) << what << ": left against right on a held chord";
  }
  if (k == Kind::Bass) {
    EXPECT_GE(f.correlation, 0.95) << what << ": a bass stays in the centre";
  }
  EXPECT_LE(f.dc, -30.0) << what << ": DC against RMS on a held note or chord, dB";
  if (k == Kind::Gate) {
    EXPECT_LT(f.edgeBand, -70.0) << what << ": 12-20 kHz at the gate's edges, dBFS";
    EXPECT_GE(f.pulse, 12.0) << what << ": the gate's swing, dB";
  }
  if (k == Kind::Bell) {
    EXPECT_GE(f.offHarmonic, -12.0) << what << ": power off the harmonic series, dB";
  }
  if (k == Kind::RhythmPad) {
    EXPECT_GE(f.steps, 1.5) << what << ": brightness from step to step";
  }
  EXPECT_LE(f.basePeak, -1.0) << what << ": eight notes C2 .. E4 at velocity 127, dBFS";
  // "Init" is every parameter at its default, louder than the bank's programs.
  if (k != Kind::Init) {
    EXPECT_LT(f.notePeak, -3.0) << what << ": one note at velocity 127, dBFS";
    EXPECT_LE(f.chordPeak, -1.0) << what << ": eight notes at velocity 127, spread or close, C2 .. C7, dBFS";
    EXPECT_LE(f.sixteenPeak, 0.0) << what << ": sixteen notes C2 .. G6 at velocity 127, dBFS";
    EXPECT_LE(f.voicingPeak, -1.0) << what << ": eight notes at velocity 127 held 4 s (" << f.voicing << "), dBFS";
  }
  if (brightensWithVelocity(k)) {
    EXPECT_GE(f.brightness, 1.15) << what << ": centroid at velocity 127 against 20 over the note's first second";
  }
  EXPECT_LE(f.noteDC, -40.0) << what << ": DC against RMS in a 0.1 s window of a single note, dB";
  EXPECT_LE(f.restrike, 3.0) << what << ": 10-20 kHz in the first 5 ms of a restrike against the first strike, dB, at "
                             << f.restrikeNote;
  // Struck kinds: every stroke as loud as the others within 1.5 dB, and as bright within 15 %.
  if (strikes(k) && !(row.extra & kFollowsTempo)) {
    EXPECT_LE(f.strikeSpread, 1.5) << what << ": C4 struck at three moments, loudest against softest, dB";
    EXPECT_LE(f.strikeBrightness, 1.15) << what << ": C4 struck at three moments, brightest against darkest";
  }
  if (row.extra & kWaveSteps) {
    EXPECT_LE(f.stepTick, 3.0) << what << ": 10-20 kHz at the wave steps against the sound around, dB";
  }
  if (!(row.extra & kTopMoves)) {
    EXPECT_LE(std::fabs(f.topAcrossRates), 1.5) << what << ": C6 and C7 at 96 against 44.1 kHz, dB";
  }
  // A sync sweep keeps its folded harmonics 45 dB under the note at C6 and C7, and still screams
  // in the middle: C4's centroid at least five times its fundamental.
  if (row.extra & kSyncSweep) {
    EXPECT_LE(f.topOffHarmonic, -45.0) << what << ": power off the harmonic series at C6 and C7, dB";
    EXPECT_GE(f.scream, 5.0) << what << ": C4's centroid in multiples of its fundamental";
  }
  if (row.extra & kStepped) {
    EXPECT_LT(f.edgeBand, -80.0) << what << ": 12-20 kHz at the steps and the note's end, dBFS";
    EXPECT_GE(f.sixteenths, 1.5) << what << ": brightness from one sixteenth note to the next";
  }
  // A single note of every program sits within 12 LU: -34 to -22 LUFS.
  if (balanced(k)) {
    EXPECT_GE(f.loudness, -34.0) << what << ": C4 at velocity 100, LUFS";
    EXPECT_LE(f.loudness, -22.0) << what << ": C4 at velocity 100, LUFS";
  }
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, FactoryRow, ::testing::Range(0, kPrograms));

// The top's level across rates is only as good as the measure: eight detuned voices at C6 (the
// unison of "Trance Gate 1/16") gated at 8 Hz, their bursts uneven as the voices beat, read the
// same at 44.1, 48 and 96 kHz, and near their mean square over the span (the frames' edges count
// a little less, at every rate alike).
TEST(FactoryBank, TopLevelReadsAGatedUnisonStackAlikeAtEveryRate) {
  constexpr double kFrom = 0.005, kTo = 1.0;
  double first = 0.0;
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    render::Audio a;
    a.sampleRate = fs;
    const size_t n = static_cast<size_t>(kTo * fs);
    a.left.assign(n, 0.0);
    double square = 0.0;
    size_t counted = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / fs;
      double x = 0.0;
      for (int steps : {-26, -18, -11, -4, 4, 11, 18, 26})  // 128ths of a semitone
        x += std::sin(2 * std::numbers::pi * 1046.5 * std::exp2(steps / 1536.0) * t) / 16.0;
      x *= std::pow(0.5 - 0.5 * std::cos(2 * std::numbers::pi * 8.0 * t), 3);
      a.left[i] = x;
      if (t >= kFrom) square += x * x, ++counted;
    }
    a.right = a.left;
    const double exact = 10 * std::log10(square / static_cast<double>(counted));
    const double level = audibleLevelOf(a, kFrom, kTo);
    if (fs == 44100.0) first = level;
    EXPECT_NEAR(level, exact, 0.5) << fs << " Hz";
    EXPECT_NEAR(level, first, 0.1) << fs << " Hz against 44.1 kHz";
  }
}

TEST(FactoryBank, NamesAreUniqueShortAndInitIsLastAtTheDefaults) {
  render::Renderer r(settings());
  std::string error;
  ASSERT_TRUE(r.loadBank(kBank, kPrograms - 1, error)) << error;
  std::set<std::string> seen;
  for (int i = 0; i < kPrograms; ++i) {
    const std::string name = r.instrument().GetPresetName(i);
    EXPECT_TRUE(r.instrument().Presets().Initialized(i)) << i;
    EXPECT_FALSE(name.empty()) << i;
    EXPECT_LE(name.size(), 24u) << name;
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << name;
    EXPECT_TRUE(name.front() != ' ' && name.back() != ' ') << name;
    EXPECT_TRUE(seen.insert(name).second) << "two programs named " << name;
  }
  EXPECT_EQ(r.programName(), "Init");
  EXPECT_EQ(seen.count("Init"), 1u);
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(r.instrument().GetParam(i)->Value(), r.instrument().GetParam(i)->GetDefault()) << i;
  // The first sound is polyphonic with a few voices.
  ASSERT_TRUE(r.loadBank(kBank, 0, error)) << error;
  EXPECT_GE(r.instrument().GetParam(param::kNumberOfVoices)->Int(), 2);  // 4 voices or more
  EXPECT_FALSE(r.instrument().GetParam(param::kUnisonMode)->Bool());
}

// The level of a single held note in third-octave bands from 50 Hz to 12.5 kHz, relative to its
// loudest band (floored at -60 dB), and its overall level.
struct Fingerprint {
  std::vector<double> bands;
  double level = 0.0;
};

Fingerprint fingerprint(const render::Audio& a) {
  constexpr int kFFT = 8192;
  const std::vector<double> power = render::powerSpectrum(a, 0.1, 1.1, kFFT);
  Fingerprint f;
  f.level = db(rmsOf(a, 0.1, 1.1));
  double top = -300.0;
  for (int k = 0; k < 25; ++k) {
    const double centre = 50.0 * std::pow(2.0, k / 3.0);
    const double lo = centre * std::pow(2.0, -1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
    double p = 0.0;
    for (size_t bin = 1; bin < power.size(); ++bin) {
      const double hz = static_cast<double>(bin) * rate() / kFFT;
      if (hz >= lo && hz < hi) p += power[bin];
    }
    f.bands.push_back(10.0 * std::log10(p + 1e-30));
    top = std::max(top, f.bands.back());
  }
  for (double& b : f.bands) b = std::max(b - top, -60.0);
  return f;
}

// No two programs sound nearly alike: for every pair, their spectrum envelopes differ by at
// least 2 dB (RMS over the bands) or their levels by at least 3 dB.
TEST(FactoryBank, ProgramsDifferFromEachOther) {
  render::Renderer r(settings());
  std::vector<Fingerprint> prints;
  std::vector<std::string> names;
  std::string error;
  for (int i = 0; i < kPrograms; ++i) {
    ASSERT_TRUE(r.loadBank(kBank, i, error)) << error;
    prints.push_back(fingerprint(r.render(render::chord({kNote}, 100, 1.2), 1.2)));
    names.push_back(r.programName());
  }
  for (int i = 0; i < kPrograms; ++i) {
    for (int j = i + 1; j < kPrograms; ++j) {
      double d = 0.0;
      for (size_t k = 0; k < prints[i].bands.size(); ++k) d += std::pow(prints[i].bands[k] - prints[j].bands[k], 2);
      d = std::sqrt(d / static_cast<double>(prints[i].bands.size()));
      const double level = std::fabs(prints[i].level - prints[j].level);
      EXPECT_TRUE(d >= 2.0 || level >= 3.0)
          << names[i] << " and " << names[j] << " are nearly alike: spectra " << d << " dB apart, levels " << level << " dB";
    }
  }
}

// The bank read by the instrument: each program recalled and saved as a program file renders
// exactly as the same program taken from the bank.
TEST(FactoryBank, RecalledProgramsRenderAsTheirProgramFiles) {
  const std::string dir = testsupport::makeTempDir("bank");
  Velkaris plug;
  ASSERT_TRUE(plug.LoadBankFromFXB(kBank.c_str()));
  render::Renderer fromBank(settings());
  std::string error;
  for (int i = 0; i < kPrograms; ++i) {
    ASSERT_TRUE(plug.RestorePreset(i));
    const std::string fxp = dir + "/" + std::to_string(i) + ".fxp";
    ASSERT_TRUE(plug.SavePresetAsFXP(fxp.c_str()));
    ASSERT_TRUE(fromBank.loadBank(kBank, i, error)) << error;
    render::Renderer fromFile(settings());
    ASSERT_TRUE(fromFile.loadProgram(fxp, error)) << error;
    EXPECT_EQ(fromFile.programName(), plug.GetPresetName(i));
    const auto notes = render::chord({kNote, kNote + 4}, 100, 0.3);
    const render::Audio a = fromBank.render(notes, 0.4);
    const render::Audio b = fromFile.render(notes, 0.4);
    ASSERT_EQ(a.frames(), b.frames());
    size_t differ = 0;
    for (size_t k = 0; k < a.frames(); ++k) differ += a.left[k] != b.left[k] || a.right[k] != b.right[k];
    EXPECT_EQ(differ, 0u) << fromBank.programName();
    EXPECT_GT(peakOf(a, 0.0, 0.4), 0.0) << fromBank.programName();
    std::remove(fxp.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
