// The voice at control rate (update, once per tick) and at audio rate (process, once per sample).
#include "numeric.h"
#include "velkaris.h"
#include "voice.h"

namespace {

// Depth of an amplitude-type modulation: w = +1 gives s, w = -1 gives 1 - s, w = 0 gives 1.
inline double depth(double w, double s) { return w >= 0.0 ? 1.0 + w * (s - 1.0) : 1.0 + w * s; }

// Generator amount: a negative amount inverts the source and scales it by |w|.
inline double signedAmount(double w, double s) { return w >= 0.0 ? w * s : (1.0 - s) * -w; }

}  // namespace

// Recomputes the per-tick values that sample() reads; an inactive voice is skipped unless force is
// set, and a forced update does not advance portamento.
void Voice::update(bool force) {
  if (!active && !force) return;

  // A wheel of 0 gives -1 and 1 gives +1; a bend of -1 gives 0 and +1 gives 1.
  modWheelValue = *wheelIn * 2.0 - 1.0;
  bendPlusValue = *bendIn * 0.5 + 0.5;

  // With amount -0.5 and source 0.2, signedAmount gives (1 - 0.2) * 0.5 = 0.4 before the input
  // scales it; a modulator without a source reads 0.
  for (int k = 0; k < 3; ++k) {
    if (mgSource[k]) {
      const double v = signedAmount(mgAmount[k], *mgSource[k]) * *mgIn[k];
      mgValue[k] = v;
      mgPlusValue[k] = v * 0.5 + 0.5;
    } else {
      mgValue[k] = mgPlusValue[k] = 0.0;
    }
  }

  // Only the magnitude is kept here; sample() applies a negative amount by inverting the envelope
  // level.
  for (int k = 0; k < 4; ++k)
    egDepth[k] = egSource[k] ? std::fabs(egAmount[k]) * *egSource[k] : 0.0;

  const double vibrato = mgValue[2] * 6145.0;
  double mod[3];
  for (int n = 0; n < 3; ++n)
    mod[n] = (pitchSource[n] ? *pitchSource[n] * pitchAmount[n] : 0.0) + vibrato;

  // The last step sets targetPitch exactly, so rounding in the repeated additions leaves no
  // residue: with portaSteps 1 the step is added, then replaced by the target, and portaSteps
  // becomes 0.
  if (portaSteps > 0 && !force) {
    currentPitch += portaStep;
    if (portaSteps-- == 1) currentPitch = targetPitch;
  }

  const double base = bendRange * *bendIn + (currentPitch + tuneOffset);
  for (int n = 0; n < 3; ++n) osc[n].update(base, mod[n]);

  for (int n = 0; n < 3; ++n) {
    if (!oscOn[n]) continue;
    osc[n].setWaveShape(shapeModSource[n] ? shapeModAmount[n] * *shapeModSource[n] + shape[n]
                                          : shape[n]);
  }

  // For either sign B equals depth(amModAmount, s): with amount -1 and s 0.25, 1 - (-1) * ((1 -
  // 0.25) - 1) = 0.75.
  double B = 1.0;
  if (amModSource) {
    const double s = *amModSource;
    B = amModAmount >= 0.0 ? 1.0 + amModAmount * (s - 1.0) : 1.0 - amModAmount * ((1.0 - s) - 1.0);
  }
  amDepth[0] = B * amByOsc[0];
  amDepth[1] = B * amByOsc[1];

  for (int i = 0; i < 2; ++i)
    linFM[i] = linFMModSource[i] ? linFMModAmount[i] * *linFMModSource[i] + linFMDepth[i]
                                 : linFMDepth[i];

  keyFollow = (note - 48.0) * keyTrack;

  // Velocity moves halfway to its target each tick: from 0 toward 1 it reads 0.5, 0.75, 0.875.
  velocity = (velocityTarget - velocity) * 0.5 + velocity;

  // A velocitySens of 0 gives 1 whatever the velocity; 1 gives the velocity itself.
  amp = (velocity - 1.0) * velocitySens + 1.0;
  if (ampAMSource) amp = amp * depth(ampAMAmount, *ampAMSource);

  // Once the amp envelope is off, process() and later unforced updates return at once, and the
  // renderer drops the voice from its record.
  active = ampEG.isOn();
}

void Voice::process(double* left, double* right) {
  // Clearing the history makes linear FM start from zero when the voice sounds again.
  if (!active) {
    prevOut[0] = prevOut[1] = prevOut[2] = 0.0;
    return;
  }
  const Oscillator::Rows rows[3] = {osc[0].rows(), osc[1].rows(), osc[2].rows()};
  // One draw per active voice per sample, whatever the level: all voices share one sequence.
  sample(left, right, Velkaris::noiseSource.nextSeed(), rows);
}

void Voice::processRun(double* left, double* right, int frames, uint32_t draw, uint32_t stride,
                       isa::Set set) {
  switch (set) {
    case isa::Set::kAvx512: runAvx512(left, right, frames, draw, stride); return;
    case isa::Set::kAvx2: runAvx2(left, right, frames, draw, stride); return;
    case isa::Set::kBaseline: run(left, right, frames, draw, stride); return;
  }
}

VELKARIS_TARGET_AVX2 void Voice::runAvx2(double* left, double* right, int frames, uint32_t draw,
                                         uint32_t stride) {
  run(left, right, frames, draw, stride);
}
VELKARIS_TARGET_AVX512 void Voice::runAvx512(double* left, double* right, int frames,
                                             uint32_t draw, uint32_t stride) {
  run(left, right, frames, draw, stride);
}

inline void Voice::run(double* left, double* right, int frames, uint32_t draw, uint32_t stride) {
  // Nothing between two ticks changes the waves the oscillators read: their rows once, and one
  // loop the compiler sees whole.
  const Oscillator::Rows rows[3] = {osc[0].rows(), osc[1].rows(), osc[2].rows()};
  // Each later sample's noise draw is the previous one times stride, wrapping in 32 bits.
  for (int j = 0; j < frames; ++j, draw *= stride)
    sample(&left[j], &right[j], static_cast<int32_t>(draw), rows);
}

inline void Voice::sample(double* left, double* right, int32_t noiseDraw,
                          const Oscillator::Rows* rows) {
  // Concrete types: the calls are direct and inline.
  filterEG.update();
  ampEG.update();
  eg1.update();
  eg2.update();
  // A negative amount inverts the level: level 0.2, amount -0.5 and egDepth 0.5 give (1 - 0.2) *
  // 0.5 = 0.4.
  egValue[0] = (egAmount[0] < 0.0 ? 1.0 - filterEG.level : filterEG.level) * egDepth[0];
  egValue[1] = (egAmount[1] < 0.0 ? 1.0 - ampEG.level : ampEG.level) * egDepth[1];
  egValue[2] = (egAmount[2] < 0.0 ? 1.0 - eg1.level : eg1.level) * egDepth[2];
  egValue[3] = (egAmount[3] < 0.0 ? 1.0 - eg2.level : eg2.level) * egDepth[3];

  double e = oscOn[0] ? osc[0].process(0.0, rows[0]) : 0.0;
  double f = 0.0;
  if (oscOn[1]) {
    // Oscillator 1 is frequency-modulated by the previous sample of oscillator 2 or of oscillator
    // 0's result, then scales e: amDepth 0 leaves e as is, 1 gives e * f.
    f = osc[1].process(linFM[0] * (linFMSource[0] ? prevOut[2] : prevOut[0]), rows[1]);
    e = e * ((f - 1.0) * amDepth[0] + 1.0);
  }
  double g = 0.0;
  if (oscOn[2]) {
    // Oscillator 2 reads oscillator 0's or oscillator 1's previous sample the same way.
    g = osc[2].process(linFM[1] * (linFMSource[1] ? prevOut[0] : prevOut[1]), rows[2]);
    e = e * ((g - 1.0) * amDepth[1] + 1.0);
  }
  // Stored before the amplitude modulation below, so the next sample's FM does not see it.
  prevOut[0] = e;
  prevOut[1] = f;
  prevOut[2] = g;

  if (ampModSource[0]) e *= depth(ampModAmount[0], *ampModSource[0]);
  if (ampModSource[1]) f *= depth(ampModAmount[1], *ampModSource[1]);
  if (ampModSource[2]) g *= depth(ampModAmount[2], *ampModSource[2]);

  const double noise = noiseDraw * ParkMiller::kScale * mixLevel[3];

  double L, R;
  if (xMode) {
    // Any xIndex other than 1 or 2 selects oscillator 0; only that oscillator is heard.
    const int k = xIndex == 2 ? 2 : (xIndex == 1 ? 1 : 0);
    const double x = k == 2 ? g : (k == 1 ? f : e);
    L = x * mixLevel[k] * panGain[k][0];
    R = x * mixLevel[k] * panGain[k][1];
  } else {
    L = e * mixLevel[0] * panGain[0][0] + f * mixLevel[1] * panGain[1][0] +
        g * mixLevel[2] * panGain[2][0];
    R = e * mixLevel[0] * panGain[0][1] + f * mixLevel[1] * panGain[1][1] +
        g * mixLevel[2] * panGain[2][1];
  }
  // Noise joins after the oscillator mix, through its own pair of pan gains.
  L += panGain[3][0] * noise;
  R += noise * panGain[3][1];

  double t = filterEGIntensity * egValue[0] + keyFollow;
  if (cutoffModSource) t += cutoffModAmount * *cutoffModSource;
  // Saturating truncation: a NaN or huge offset must not be undefined behaviour.
  voiceFilter.process(&L, &R, num::toInt(t));

  // Adds rather than stores, so several voices sum into the same samples.
  const double gain = egValue[1] * amp;
  *left += spreadGain[0] * gain * L;
  *right += gain * spreadGain[1] * R;
}
