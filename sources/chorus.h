#pragma once
// The stereo chorus over the sum of all voices. Each channel runs through a short delay line whose
// clock is modulated (the input is resampled into the line at a variable rate and back out), so
// the delay moves between 2.5 and 20 ms under a free-running triangle generator. What leaves the
// line is filtered, clipped and fed back.
#include <bit>
#include <cstdint>
#include <memory>

#include "filter.h"
#include "isa.h"
#include "mg.h"

class Chorus {
 public:
  static constexpr double kCutoff = 7000.0;
  // Rates above this are no audio rate; like rates below 50 Hz they leave the chorus without
  // lines (it then passes the signal unchanged) instead of allocating an absurd line.
  static constexpr double kMaxSampleRate = 4000000.0;

  Chorus();
  Chorus(const Chorus&) = delete;
  Chorus& operator=(const Chorus&) = delete;

  // At each reset: rebuilds (empties) the lines when the rate changed, then one update().
  void init(double fs);
  // Chorus switched on or off: lines, filter states and histories to 0.
  void clear();
  // Once per control tick: the generator and the line clock.
  void update();
  // One sample of the instrument's sums, in place. While the chorus holds only zeros and is fed
  // zeros it would compute zeros: it then only moves its line clock on, as processing would, so
  // that its output is the same bit for bit when sound comes back.
  inline void process(double* left, double* right) {
    if (size <= 0) return;
    if (skipSilence && isPositiveZero(*left) && isPositiveZero(*right)) {
      if (!quiet) quiet = holdsOnlyZeros();
      if (quiet) {
        advanceIdle(1);
        return;
      }
    }
    quiet = false;
    processChannel(0, left);
    processChannel(1, right);
  }
  // frames samples in place, as process on each; a silent stretch costs one clock jump.
  void processBlock(double* left, double* right, int frames);

  // Mix b in 0 .. 1: equal-power cross-fade of dry and wet.
  void setMix(double b);

  MG lfo;
  LowPass inFilter[2];
  LowPass feedbackFilter[2];
  double inHist[2][4] = {};   // the last four filtered inputs, oldest first
  double outHist[2][4] = {};  // the last four filtered line outputs, oldest first
  std::unique_ptr<double[]> line[2];
  int32_t size = 0;
  int32_t index[2] = {};
  double acc[2] = {};
  double step = 1.0;     // input samples per line sample, 0.125 .. 1
  double invStep = 1.0;
  double sampleRate = 0.0;  // 0: no lines built yet
  double delay = 0.04;
  double depth = 0.15;
  double feedback = 0.0;
  // Until the mix parameter first arrives, its default 0.5.
  double dry = 0.7071067811865476;
  double wet = 0.7071067811865476;
  // Line samples written in a row that were +0 (at least size: the whole line is +0), per channel.
  int32_t zeroRun[2] = {};
  // Last seen holding only +0 while fed +0 (then process skips the arithmetic).
  bool quiet = false;
  // Off: every sample is computed in full (the reference the tests compare the skipping with).
  bool skipSilence = true;
  // The build processBlock's paired path runs (all give the same bits): the best this processor
  // has unless the owner picks another it has (the instrument follows its voices' dispatch).
  isa::Set instructionSet = isa::best();

 private:
  static bool isPositiveZero(double x) { return std::bit_cast<uint64_t>(x) == 0; }
  bool holdsOnlyZeros() const;
  // Sample j and the ones after it with both channels side by side (their clocks run alike), until the input
  // falls silent with both lines holding only zeros; returns the next sample to handle.
  int processPair(double* left, double* right, int j, int frames);
  [[gnu::always_inline]] inline int pairRun(double* left, double* right, int j, int frames);
  int pairRunAvx2(double* left, double* right, int j, int frames);
  int pairRunAvx512(double* left, double* right, int j, int frames);
  // The line clock over n silent samples, without the arithmetic on zeros.
  void advanceIdle(int n);

  // Four-point cubic Hermite interpolation between x[1] and x[2], x[0] the oldest.
  static inline double hermite(const double* x, double t) {
    const double c1 = 0.5 * (x[2] - x[0]);
    const double c2 = 2.0 * x[2] - 2.5 * x[1] + x[0] - 0.5 * x[3];
    const double c3 = 0.5 * (x[3] - x[0]) + 1.5 * (x[1] - x[2]);
    return x[1] + t * c1 + t * t * c2 + t * t * t * c3;
  }
  static inline void push(double* h, double v) {
    h[0] = h[1];
    h[1] = h[2];
    h[2] = h[3];
    h[3] = v;
  }

  inline void processChannel(int ch, double* io) {
    const double in = *io;
    push(inHist[ch], inFilter[ch].process(in));
    double* l = line[ch].get();
    double a = acc[ch];
    int32_t i = index[ch];
    while (a < 1.0) {
      if (--i < 0) i = size - 1;
      const double r = feedbackFilter[ch].process(l[i]);  // written size line samples ago
      push(outHist[ch], r);
      const double fb = r < -3.0 ? -3.0 : (r > 3.0 ? 3.0 : r);
      l[i] = hermite(inHist[ch], a) + fb * feedback;
      zeroRun[ch] = isPositiveZero(l[i]) ? (zeroRun[ch] < size ? zeroRun[ch] + 1 : size) : 0;
      a += step;
    }
    a -= 1.0;
    acc[ch] = a;
    index[ch] = i;
    const double out = hermite(outHist[ch], 1.0 - a * invStep);
    *io = dry * in + wet * out;
  }
};
